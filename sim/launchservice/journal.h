// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// Appends one line per event to the journal file that tests read. Fields are
// separated by TAB; backslash, TAB and line feed inside a field are escaped so
// that every event stays on one line.
class Journal
{
public:
    explicit Journal(const QString &path);

    void append(const QStringList &fields) const;

    static QString escapeField(const QString &field);

private:
    QString path_;
};
