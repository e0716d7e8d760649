// SPDX-License-Identifier: MIT
// The interface through which a launch request drives one generation of the
// Android environment, and the factory that picks the adapter.
#pragma once

#include "launcherenums.h"

#include <QString>

class QDBusInterface;
class QWidget;

namespace ApkLauncherSpace {

class ApkInfo;

class ApkLauncher
{
public:
    ApkLauncher(QDBusInterface &launchService, ApkInfo &apkInfo);
    ApkLauncher(const ApkLauncher &) = delete;
    ApkLauncher &operator=(const ApkLauncher &) = delete;
    virtual ~ApkLauncher();

    // True when the environment is ready; false with errorCode set.
    virtual bool checkPreconditions(QWidget *dialog) = 0;
    virtual ApkStatus checkApkStatus() = 0;
    virtual ApkStatus installApk() = 0;
    virtual void StartApk() = 0;
    // Asks the launch service to remove the package's delivered APK files.
    virtual void removeApkFile(QString package);

    // Sets errorCode and the record's status together; returns the status.
    ApkStatus setApkAndErrCodeStatus(const ApkStatus &status, const ErrorCode &error);

protected:
    // Tells the user, through the busy dialog, that the environment is being
    // brought up before a long wait.
    static void announceStarting(QWidget *dialog);
    // The first APK file, by name, that the desktop package delivers; empty
    // when there is none.
    QString deliveredApkName() const;
    QString deliveredApkPath(const QString &apkName) const;

    ApkInfo &apkInfo;
    QDBusInterface &launchService;
};

// A new adapter for the record's generation, owned by the caller, or null
// with errorCode ApkLauncherError. Clears errorCode first.
ApkLauncher *getApkLauncher(QDBusInterface &launchService, ApkInfo &apkInfo);

} // namespace ApkLauncherSpace
