// SPDX-License-Identifier: MIT
#include "apklauncher.h"

#include "apkinfo.h"
#include "apklaunvandu_1_0.h"
#include "apklaunvandu_2_0.h"
#include "apklaunvandu_2_1.h"
#include "paths.h"
#include "platform/corveldialog.h"
#include "publisherfunc.h"

#include <QCoreApplication>
#include <QDBusInterface>

#include <unistd.h>

namespace ApkLauncherSpace {

ApkLauncher::ApkLauncher(QDBusInterface &launchService, ApkInfo &apkInfo)
    : apkInfo(apkInfo)
    , launchService(launchService)
{
}

ApkLauncher::~ApkLauncher() = default;

void ApkLauncher::removeApkFile(QString package)
{
    launchService.call(QDBus::Block, QStringLiteral("removeApk"), package, int(getpid()));
}

ApkStatus ApkLauncher::setApkAndErrCodeStatus(const ApkStatus &status, const ErrorCode &error)
{
    // errorCode is the process-wide code that outLog later writes to the log and returns, so it
    // and the record's status change together here.
    errorCode = code(error);
    apkInfo.status = status;
    return apkInfo.status;
}

void ApkLauncher::announceStarting(QWidget *dialog)
{
    // A null dialog means no pause and nothing shown.
    if (!dialog)
        return;
    publisherFunc::pause(20);
    // Only a CorvelDialog gets the status title; any other widget is just widened and shown.
    if (auto *corvel = qobject_cast<CorvelDialog *>(dialog))
        corvel->setTitle(
            QCoreApplication::translate("QObject", "Starting the Android environment..."));
    // Widens by 50 pixels on every call, so announcing twice widens twice.
    dialog->setFixedSize(dialog->width() + 50, dialog->height());
    dialog->show();
}

QString ApkLauncher::deliveredApkName() const
{
    const QStringList names = publisherFunc::getDirFileNames(
        QString::fromLatin1(Paths::apkDirTemplate).arg(apkInfo.package), QDir::Files,
        {QStringLiteral("*.apk")});
    // value(0) yields an empty name when the folder holds no .apk file.
    return names.value(0);
}

QString ApkLauncher::deliveredApkPath(const QString &apkName) const
{
    return QString::fromLatin1(Paths::apkPathTemplate).arg(apkInfo.package, apkName);
}

ApkLauncher *getApkLauncher(QDBusInterface &launchService, ApkInfo &apkInfo)
{
    // Cleared first, so a code left by an earlier failure does not survive a successful pick.
    errorCode = code(ErrorCode::Normal);
    switch (apkInfo.version) {
    case VanduVersion::Vandu_1_0:
        return new ApkLaunVandu_1_0(launchService, apkInfo);
    case VanduVersion::Vandu_2_0:
        return new ApkLaunVandu_2_0(launchService, apkInfo);
    case VanduVersion::Vandu_2_1:
        return new ApkLaunVandu_2_1(launchService, apkInfo);
    // Any other generation, such as Unknown from an unreadable version string, gets no adapter.
    default:
        errorCode = code(ErrorCode::ApkLauncherError);
        return nullptr;
    }
}

} // namespace ApkLauncherSpace
