// SPDX-License-Identifier: MIT
#include "apklaunvandu_1_0.h"

#include "apkinfo.h"
#include "processes.h"

#include <QDateTime>
#include <QRegularExpression>

namespace ApkLauncherSpace {

// Decides whether the generation-1.0 environment, a systemd user unit, is ready by reading the
// activation time from systemctl status output. It starts the unit when it is not active, and
// sends package listing and installing to the launch service's startCmd. checkPreconditions ties
// getServicStatus and startService together through waitForEnvironment, sharing the last state
// between its two callbacks. An install counts as a success only for one exact reply text;
// otherwise a fresh listing decides.
int activeLineState(const QString &statusOutput, quint32 now, quint32 comingUpSeconds)
{
    // The pattern finds the first run that looks like a date and time. fromString then requires
    // exactly yyyy-MM-dd hh:mm:ss, and any other shape gives an invalid time.
    static const QRegularExpression stamp(
        QStringLiteral("([0-9]{2,4}-)+[0-9]{2} ([0-9]{2}:)+[0-9]{2}"));
    const QRegularExpressionMatch match = stamp.match(statusOutput);
    if (!match.hasMatch())
        return -1;
    // Example: activation read as second 995, now 1000, comingUpSeconds 10. The difference 5 is
    // within the window, so the result is 1, still coming up; at now 1011 the difference is 16, so
    // the result is 0.
    const QDateTime activated =
        QDateTime::fromString(match.captured(0), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // An invalid time becomes the largest value, so now minus it wraps to now + 1, far above
    // comingUpSeconds, and the unit counts as ready.
    const quint32 activatedAt =
        activated.isValid() ? quint32(activated.toSecsSinceEpoch()) : quint32(0xFFFFFFFFu);
    // A time in the future wraps to a large difference: ready.
    return quint32(now - activatedAt) <= comingUpSeconds ? 1 : 0;
}

ApkLaunVandu_1_0::ApkLaunVandu_1_0(LaunchServiceProxy &launchService, ApkInfo &apkInfo)
    : ApkLauncher(launchService, apkInfo)
{
}

int ApkLaunVandu_1_0::getServicStatus()
{
    const QString service = apkInfo.getAttr(QStringLiteral("service"));
    if (service.isEmpty()) {
        // Returning 1 rather than -1 keeps bringUp from starting anything, and the error code
        // makes waitForEnvironment give up.
        errorCode = code(ErrorCode::ApkInfoError);
        return 1;
    }
    const QString output =
        publisherFunc::startPopen(QStringLiteral("systemctl status --user %1 |grep 'Active:'")
                                      .arg(publisherFunc::shellQuote(service)),
                                  QStringLiteral("r"))
            .second;
    return activeLineState(output, quint32(QDateTime::currentSecsSinceEpoch()),
                           waits.unitComingUpSeconds);
}

void ApkLaunVandu_1_0::startService()
{
    const QString service = apkInfo.getAttr(QStringLiteral("service"));
    if (service.isEmpty()) {
        errorCode = code(ErrorCode::ApkInfoError);
        return;
    }
    publisherFunc::startPopen(
        QStringLiteral("systemctl start --user %1").arg(publisherFunc::shellQuote(service)),
        QStringLiteral("r"));
}

bool ApkLaunVandu_1_0::checkPreconditions()
{
    int state = 0;
    return waitForEnvironment(
        [this, &state] {
            // The state is kept for bringUp, which runs right after this first check fails.
            state = getServicStatus();
            return state == 0;
        },
        // A unit that is coming up is only waited for.
        [this, &state] {
            if (state == -1)
                startService();
        },
        waits.unitStartupMs);
}

ApkStatus ApkLaunVandu_1_0::checkApkStatus()
{
    const TrustedProgram::Command script = androidScriptOr(ApkStatus::Unknown);
    if (script.program.isEmpty())
        return apkInfo.status;
    QString output;
    bool success = false;
    // The service runs it through a shell, as root: the checked program, by
    // its absolute path.
    threadCall(
        QStringLiteral("%1 package-list %2").arg(script.shellCommand(), apkInfo.androidPackage),
        &output, &success);
    // An empty reply, or one starting with ERROR, means the listing itself failed, not that the
    // package is missing.
    if (!success || output.isEmpty() || output.startsWith(QLatin1String("ERROR")))
        return setApkAndErrCodeStatus(ApkStatus::Unknown, ErrorCode::PreconditionsError);
    if (output.contains(apkInfo.androidPackage, Qt::CaseSensitive))
        return setApkAndErrCodeStatus(ApkStatus::Install, ErrorCode::Normal);
    return setApkAndErrCodeStatus(ApkStatus::NotInstalled, ErrorCode::Normal);
}

ApkStatus ApkLaunVandu_1_0::installApk()
{
    TrustedProgram::Command script;
    QString apkPath;
    if (!installInputs(&script, &apkPath))
        return apkInfo.status;
    QString output;
    bool success = false;
    threadCall(QStringLiteral("%1 install -r %2").arg(script.shellCommand(), apkPath), &output,
               &success);
    // Only this exact text, newline included, counts as success.
    if (success && output == QLatin1String("install success\n"))
        return installedFromDelivered();
    // Any other reply: the listing decides, and the APK file stays.
    if (checkApkStatus() != ApkStatus::Install)
        errorCode = code(ErrorCode::ApkInstallError);
    return apkInfo.status;
}

void ApkLaunVandu_1_0::StartApk()
{
    if (publisherFunc::startPopen(apkInfo.startCommand, QStringLiteral("r")).first != 0)
        errorCode = code(ErrorCode::ApkStartErro);
}

void ApkLaunVandu_1_0::threadCall(const QString &commandLine, QString *output, bool *success)
{
    callStartCmd(commandLine, output, success);
}

} // namespace ApkLauncherSpace
