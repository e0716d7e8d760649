// SPDX-License-Identifier: MIT
#include "apklaunvandu_2_0.h"

#include "apkinfo.h"
#include "processes.h"

#include <QFile>
#include <QMap>

namespace ApkLauncherSpace {

namespace {

// Drives generation 2.0. Readiness means a host process not owned by root; the androidScript tool
// runs directly as a process with per-step timeouts, and other commands go through a shell. An
// installed copy counts as current only when the delivered APK file is a build in the table and
// the desktop package's dpkg version equals the table's. Otherwise checkApkStatus uninstalls the
// copy. installApk ignores the tool's output and lets a fresh listing decide.
constexpr int kListingTimeoutMs = 30000;
// The install step gets the longest bound, ten minutes; uninstall and the dpkg query get five
// minutes, listing and starting thirty seconds.
constexpr int kDpkgTimeoutMs = 300000;
constexpr int kUninstallTimeoutMs = 300000;
constexpr int kInstallTimeoutMs = 600000;
constexpr int kStartTimeoutMs = 30000;

// Delivered APK file name -> desktop package version that carries exactly
// that build, so an installed copy needs no reinstall.
QMap<QString, QString> deliveredBuilds()
{
    // The table is built afresh on each call. A file name not in it never counts as current, so
    // its installed copy is always uninstalled.
    return {
        {QStringLiteral("Androidqq_8.4.8.4810_537065343.apk"), QStringLiteral("8.4.9")},
        {QStringLiteral("TencentMeeting_0300000000_2.1.1.438.publish.apk"),
         QStringLiteral("2.1.1.439")},
        {QStringLiteral("aweme_aweGW_v1015_130201_e9c9_1603269590.apk"), QStringLiteral("13.2.1")},
        {QStringLiteral("dingding_v5.1.5.apk"), QStringLiteral("5.15.1")},
        {QStringLiteral("iqiyi_hd_v7.9.2.apk"), QStringLiteral("7.9.3")},
        {QStringLiteral("news_article_tt_wtt_qrcod_v7920_7144_1601187747.apk"),
         QStringLiteral("7.9.3")},
        {QStringLiteral("qiyeweixin_v3.0.25.apk"), QStringLiteral("3.0.26")},
        {QStringLiteral("tonghuashun_v10.11.04.apk"), QStringLiteral("10.11.05")},
        {QStringLiteral("weixin7019android1760_arm64.apk"), QStringLiteral("7.0.20")},
        {QStringLiteral("xuexiqiangguo_2.13.apk"), QStringLiteral("2.13.2")},
    };
}

} // namespace

ApkLaunVandu_2_0::ApkLaunVandu_2_0(LaunchServiceProxy &launchService, ApkInfo &apkInfo)
    : ApkLauncher(launchService, apkInfo)
{
}

bool ApkLaunVandu_2_0::getServicStatus()
{
    const QString output =
        publisherFunc::startPopen(QStringLiteral("ps aux|grep Vandu|grep -v grep|grep merivad"),
                                  QStringLiteral("r"))
            .second;
    // ps aux puts the owning user first, and only the start of the whole output is checked. Empty
    // output, or a first matching line owned by root, means not ready.
    return !output.isEmpty() && !output.startsWith(QLatin1String("root"));
}

bool ApkLaunVandu_2_0::getPackList(QPair<int, QString> &pair)
{
    const TrustedProgram::Command script = androidScript();
    if (script.program.isEmpty())
        return false;
    // The exit code and output are returned unjudged; getApkStatus decides what they mean.
    pair = runScript(script, {QStringLiteral("package-list")}, kListingTimeoutMs);
    return true;
}

ApkStatus ApkLaunVandu_2_0::getApkStatus()
{
    QPair<int, QString> listing(0, QString());
    if (!getPackList(listing))
        return setApkAndErrCodeStatus(ApkStatus::Unknown, ErrorCode::ApkInfoError);
    if (listing.first != 0 || listing.second.isEmpty())
        return setApkAndErrCodeStatus(ApkStatus::Unknown, ErrorCode::PreconditionsError);
    // This is a case-insensitive substring match over the whole listing, unlike the case-sensitive
    // one in 1.0.
    if (!listing.second.contains(apkInfo.androidPackage, Qt::CaseInsensitive))
        return setApkAndErrCodeStatus(ApkStatus::NotInstalled, ErrorCode::Normal);
    return setApkAndErrCodeStatus(ApkStatus::Install, ErrorCode::Normal);
}

bool ApkLaunVandu_2_0::checkPreconditions()
{
    return waitForEnvironment([this] { return getServicStatus(); },
                              // The first package listing brings the environment up.
                              [this] {
                                  QPair<int, QString> scratch;
                                  // The listing's result is dropped. Without a tool, androidScript
                                  // sets ApkInfoError, and waitForEnvironment then gives up
                                  // without waiting.
                                  getPackList(scratch);
                              },
                              waits.hostStartupMs);
}

ApkStatus ApkLaunVandu_2_0::checkApkStatus()
{
    // Not installed or unknown: the listing's status and error code stand.
    if (getApkStatus() != ApkStatus::Install)
        return apkInfo.status;

    const QString apkName = deliveredApkName();
    if (apkName.isEmpty())
        return setApkAndErrCodeStatus(ApkStatus::Install, ErrorCode::Normal);
    if (!QFile::exists(deliveredApkPath(apkName)))
        return setApkAndErrCodeStatus(ApkStatus::NotInstalled, ErrorCode::Normal);

    bool current = false;
    const QMap<QString, QString> builds = deliveredBuilds();
    const auto build = builds.constFind(apkName);
    if (build != builds.constEnd()) {
        // The package name goes through our own shell: quoted as one word.
        const QString query = QStringLiteral("dpkg -s %1|grep Version|awk -F ' ' '{print $2}'")
                                  .arg(publisherFunc::shellQuote(apkInfo.package));
        QString version = threadCall(query, false, kDpkgTimeoutMs).second;
        // dpkg's line ends in a newline: "1.2.3\n" becomes "1.2.3" before the comparison.
        version.remove(QLatin1Char('\n'));
        current = version == build.value();
    }
    if (current)
        return installedFromDelivered();
    const TrustedProgram::Command script = androidScript();
    if (script.program.isEmpty())
        return setApkAndErrCodeStatus(ApkStatus::Unknown, ErrorCode::ApkInfoError);
    // The tool's result is not checked; NotInstalled is reported whatever it did.
    runScript(script, {QStringLiteral("uninstall"), QStringLiteral("-k"), apkInfo.androidPackage},
              kUninstallTimeoutMs);
    return setApkAndErrCodeStatus(ApkStatus::NotInstalled, ErrorCode::Normal);
}

ApkStatus ApkLaunVandu_2_0::installApk()
{
    TrustedProgram::Command script;
    QString apkPath;
    if (!installInputs(&script, &apkPath))
        return apkInfo.status;
    // The tool's own result is not trusted; a fresh listing decides.
    // The path is one argument, whatever blanks the file name holds.
    runScript(script, {QStringLiteral("install"), apkPath}, kInstallTimeoutMs);
    if (getApkStatus() == ApkStatus::Install)
        return installedFromDelivered();
    // The listing's status stays; the error code becomes ApkInstallError and the APK file is kept.
    errorCode = code(ErrorCode::ApkInstallError);
    return apkInfo.status;
}

void ApkLaunVandu_2_0::StartApk()
{
    if (threadCall(apkInfo.startCommand, false, kStartTimeoutMs).first != 0)
        errorCode = code(ErrorCode::ApkStartErro);
}

QPair<int, QString> ApkLaunVandu_2_0::threadCall(const QString &commandLine, bool asProcess,
                                                 int timeoutMs)
{
    // timeoutMs only bounds the process route.
    if (asProcess)
        return runProcess(commandLine, timeoutMs);
    // The shell route keeps the shell commands' own bound.
    return publisherFunc::startPopen(commandLine, QStringLiteral("r"));
}

QPair<int, QString> ApkLaunVandu_2_0::runScript(const TrustedProgram::Command &script,
                                                const QStringList &subcommand, int timeoutMs)
{
    // Each word is its own argument, so no shell parses the package name or the path.
    return runProcess(script.program, script.arguments() + subcommand, timeoutMs);
}

} // namespace ApkLauncherSpace
