// SPDX-License-Identifier: MIT
#include "knobs.h"

#include <QFile>
#include <QSaveFile>

Knobs::Knobs(const QString &stateDir)
    : stateDir_(stateDir)
{
}

QString Knobs::get(const QString &key, const QString &fallback) const
{
    // Without a state folder every key reads as its fallback.
    if (stateDir_.isEmpty())
        return fallback;
    QFile file(stateDir_ + QStringLiteral("/knobs/") + key);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    // Trimmed, so a value written with a trailing newline reads without it.
    return QString::fromUtf8(file.readAll()).trimmed();
}

int Knobs::getInt(const QString &key, int fallback) const
{
    bool ok = false;
    // A missing, empty or non-numeric knob gives the fallback.
    const int value = get(key).toInt(&ok);
    return ok ? value : fallback;
}

void Knobs::setState(const QString &key, const QString &value) const
{
    if (stateDir_.isEmpty())
        return;
    // State goes to state/, while knobs are read from knobs/; QSaveFile replaces the target only
    // on commit, so a reader never sees half a value.
    QSaveFile file(stateDir_ + QStringLiteral("/state/") + key);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(value.toUtf8());
        file.commit();
    }
}
