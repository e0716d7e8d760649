// SPDX-License-Identifier: MIT
#include "apklauncher.h"

#include "apkinfo.h"
#include "errorlog.h"
#include "eventwait.h"
#include "files.h"
#include "launchserviceproxy.h"
#include "paths.h"
#include "waiting.h"

#include <QCoreApplication>
#include <QDBusPendingReply>

#include <unistd.h>

namespace ApkLauncherSpace {

// Shared steps of the generation adapters. Each adapter works on the caller's ApkInfo record and
// LaunchServiceProxy, and reports through the global errorCode alongside apkInfo.status, which
// setApkAndErrCodeStatus keeps in step. A subclass reaches the androidScript tool and the
// delivered APK files through these helpers. The tool is resolved and checked once per adapter and
// then reused.
ApkLauncher::ApkLauncher(LaunchServiceProxy &launchService, ApkInfo &apkInfo)
    : apkInfo(apkInfo)
    , launchService(launchService)
{
}

ApkLauncher::~ApkLauncher() = default;

void ApkLauncher::removeApkFile(QString package)
{
    // Our own pid goes with the call. The reply is only waited for, not inspected, so a failed
    // removal goes unnoticed here.
    awaitReply(launchService.removeApk(package, int(getpid())));
}

ApkStatus ApkLauncher::setApkAndErrCodeStatus(const ApkStatus &status, const ErrorCode &error)
{
    errorCode = code(error);
    apkInfo.status = status;
    return apkInfo.status;
}

void ApkLauncher::setStatusReport(StatusReport report)
{
    m_statusReport = std::move(report);
}

void ApkLauncher::setWaits(const EnvironmentWaits &waits)
{
    this->waits = waits;
}

TrustedProgram::Command ApkLauncher::androidScript()
{
    const QString script = apkInfo.getAttr(QStringLiteral("androidScript"));
    // With no attribute the result is an empty command and, unlike a refused tool, no error code
    // is set here; androidScriptOr adds one.
    if (script.isEmpty())
        return TrustedProgram::Command();
    if (!m_androidScript) {
        // The settings file is shared by every user of the desktop: what it
        // names runs only when no other user could have written it there.
        m_androidScript = TrustedProgram::fromSettings(script, apkInfo.settingsFile, ::geteuid());
        if (!m_androidScript->mayRun())
            outLog(QStringLiteral(__FILE__), __LINE__,
                   QStringLiteral("androidScript %1 refused: %2")
                       .arg(script, m_androidScript->refusal),
                   false);
    }
    // This is checked on every call, not only the first, because errorCode may have been reset
    // since; a refused tool must set ApkInfoError again.
    if (!m_androidScript->mayRun())
        errorCode = code(ErrorCode::ApkInfoError);
    return *m_androidScript;
}

TrustedProgram::Command ApkLauncher::androidScriptOr(ApkStatus statusWithout)
{
    const TrustedProgram::Command script = androidScript();
    if (script.program.isEmpty())
        setApkAndErrCodeStatus(statusWithout, ErrorCode::ApkInfoError);
    return script;
}

bool ApkLauncher::installInputs(TrustedProgram::Command *script, QString *apkPath)
{
    const QString apkName = deliveredApkName();
    *script = apkName.isEmpty() ? TrustedProgram::Command() : androidScript();
    if (script->program.isEmpty() || apkName.isEmpty()) {
        setApkAndErrCodeStatus(ApkStatus::InstallFailed, ErrorCode::ApkInfoError);
        return false;
    }
    *apkPath = deliveredApkPath(apkName);
    return true;
}

QString ApkLauncher::deliveredApkName() const
{
    const QStringList names = publisherFunc::getDirFileNames(
        QString::fromLatin1(Paths::apkDirTemplate).arg(apkInfo.package), QDir::Files,
        {QStringLiteral("*.apk")});
    return names.value(0);
}

QString ApkLauncher::deliveredApkPath(const QString &apkName) const
{
    return QString::fromLatin1(Paths::apkPathTemplate).arg(apkInfo.package, apkName);
}

ApkStatus ApkLauncher::installedFromDelivered()
{
    removeApkFile(apkInfo.package);
    return setApkAndErrCodeStatus(ApkStatus::Install, ErrorCode::Normal);
}

bool ApkLauncher::waitForEnvironment(const std::function<bool()> &isReady,
                                     const std::function<void()> &bringUp, unsigned int waitMs)
{
    if (isReady())
        return true;
    // isReady may itself set an error, such as a missing attribute; waiting would not help then.
    if (errorCode != code(ErrorCode::Normal))
        return false;
    if (m_statusReport)
        m_statusReport(
            QCoreApplication::translate("QObject", "Starting the Android environment..."));
    bringUp();
    if (errorCode != code(ErrorCode::Normal))
        return false;
    // Example: with waitMs 10000, ten seconds pass handling events after bringUp, then comes the
    // single second check; there is no polling in between.
    publisherFunc::pause(waitMs);
    if (isReady())
        return true;
    errorCode = code(ErrorCode::PreconditionsError);
    return false;
}

void ApkLauncher::callStartCmd(const QString &commandLine, QString *output, bool *success)
{
    const QDBusPendingReply<QString> reply = launchService.startCmd(commandLine, int(getpid()));
    awaitReply(reply);
    // If either pointer is null, the call is still made and waited for, but its result is dropped.
    if (!output || !success)
        return;
    *success = reply.isValid();
    if (reply.isValid())
        *output = reply.value();
}

} // namespace ApkLauncherSpace
