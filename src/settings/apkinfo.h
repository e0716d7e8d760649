// SPDX-License-Identifier: MIT
// The record of the one Android application a launch request is about.
#pragma once

#include "launcherenums.h"
#include "paths.h"

#include <QMap>
#include <QString>

namespace ApkLauncherSpace {

class ApkInfo
{
public:
    ApkInfo(const VanduVersion &version, const QString &package, const QString &startCommand,
            QString androidPackage,
            const QString &settingsFile = QLatin1String(Paths::appSettingsFile));
    ApkInfo(const ApkInfo &) = delete;
    ApkInfo &operator=(const ApkInfo &) = delete;

    QString getAttr(QString name) const;

    const VanduVersion &version;
    QString package;
    QString startCommand;
    QString androidPackage;
    ApkStatus status = ApkStatus::Unknown;
    QMap<QString, QString> attributes;
    // Where the attributes came from: the programs they name run only when
    // this file may be trusted.
    QString settingsFile;
};

} // namespace ApkLauncherSpace
