// SPDX-License-Identifier: MIT
#include "journal.h"

#include <QDateTime>
#include <QFile>

Journal::Journal(const QString &path)
    : path_(path)
{
}

QString Journal::escapeField(const QString &field)
{
    // The backslash is escaped too, so a literal backslash followed by t becomes three characters
    // while a real TAB becomes two, and the two stay distinct; carriage return passes through
    // unchanged.
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

void Journal::append(const QStringList &fields) const
{
    // An empty path turns the journal off and touches no file.
    if (path_.isEmpty())
        return;
    // The first column is the local time with milliseconds.
    QStringList line{
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"))};
    for (const QString &f : fields)
        line << escapeField(f);
    QFile file(path_);
    // An event whose file cannot be opened is dropped without notice.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // One write per line keeps lines whole when tools append concurrently.
    file.write((line.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
}
