// SPDX-License-Identifier: MIT
// The interface through which a launch request drives one generation of the
// Android environment, and the steps the generations share.
#pragma once

#include "launcherenums.h"
#include "trustedprogram.h"

#include <QString>

#include <functional>
#include <optional>

class LaunchServiceProxy;

namespace ApkLauncherSpace {

class ApkInfo;

// How long the adapters wait on the environment. The defaults are the times a
// real environment needs; tests give shorter ones.
struct EnvironmentWaits
{
    // 1.0: after the unit was started, or while it is coming up.
    unsigned int unitStartupMs = 25000;
    // 1.0: a unit active for at most this long is still coming up.
    quint32 unitComingUpSeconds = 10;
    // 2.0 and 2.1: after the first package listing has brought the host
    // process up.
    unsigned int hostStartupMs = 10000;
    // 2.1: how long the readiness probe has to answer that it is ready.
    int readyTimeoutMs = 30000;
};

class ApkLauncher
{
public:
    // Receives a status line for the user, such as "Starting the Android
    // environment...", before a long wait.
    using StatusReport = std::function<void(const QString &status)>;

    ApkLauncher(LaunchServiceProxy &launchService, ApkInfo &apkInfo);
    ApkLauncher(const ApkLauncher &) = delete;
    ApkLauncher &operator=(const ApkLauncher &) = delete;
    virtual ~ApkLauncher();

    // True when the environment is ready; false with errorCode set.
    virtual bool checkPreconditions() = 0;
    virtual ApkStatus checkApkStatus() = 0;
    virtual ApkStatus installApk() = 0;
    virtual void StartApk() = 0;
    // Asks the launch service to remove the package's delivered APK files.
    virtual void removeApkFile(QString package);

    // Sets errorCode and the record's status together; returns the status.
    ApkStatus setApkAndErrCodeStatus(const ApkStatus &status, const ErrorCode &error);

    void setStatusReport(StatusReport report);
    void setWaits(const EnvironmentWaits &waits);

protected:
    // The record's "androidScript" tool as it is to run, checked where it
    // is about to be used: its program empty when the record names none, or
    // when the settings file or the tool may not be trusted, which sets
    // ApkInfoError and is logged once.
    TrustedProgram::Command androidScript();
    // The same; without a tool that may run, the status given with
    // ApkInfoError.
    TrustedProgram::Command androidScriptOr(ApkStatus statusWithout);
    // The first APK file, by name, that the desktop package delivers; empty
    // when there is none.
    QString deliveredApkName() const;
    QString deliveredApkPath(const QString &apkName) const;
    // The "androidScript" tool and the path of the first delivered APK file,
    // by name; false with InstallFailed and ApkInfoError when either is
    // missing or the tool may not run.
    bool installInputs(TrustedProgram::Command *script, QString *apkPath);
    // The installed copy is the delivered build: its APK file is removed,
    // the status becomes Install and the error code Normal.
    ApkStatus installedFromDelivered();

    // Ready at once when isReady() says so; false when it has set an error
    // code. Otherwise reports that the environment is starting, runs
    // bringUp() (false at once when that sets an error code), waits waitMs
    // handling events and asks isReady() again; still not ready:
    // PreconditionsError.
    bool waitForEnvironment(const std::function<bool()> &isReady,
                            const std::function<void()> &bringUp, unsigned int waitMs);

    // Sends the command line to the launch service's "startCmd" and waits
    // for the reply handling events. When both pointers are set, success
    // receives whether the reply is valid and, if it is, output its text.
    void callStartCmd(const QString &commandLine, QString *output, bool *success);

    ApkInfo &apkInfo;
    LaunchServiceProxy &launchService;
    EnvironmentWaits waits;

private:
    StatusReport m_statusReport;
    // The tool is looked up and checked once per request.
    std::optional<TrustedProgram::Command> m_androidScript;
};

} // namespace ApkLauncherSpace
