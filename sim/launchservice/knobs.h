// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Reads the simulator's knobs and state values from the state folder afresh on
// every call, so that tests can change them while the service runs.
class Knobs
{
public:
    explicit Knobs(const QString &stateDir);

    QString get(const QString &key, const QString &fallback = QString()) const;
    int getInt(const QString &key, int fallback) const;
    void setState(const QString &key, const QString &value) const;

private:
    QString stateDir_;
};
