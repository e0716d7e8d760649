#include "work.h"

#include "apkinfo.h"
#include "apklauncher.h"
#include "busydialog.h"
#include "environmentsettings.h"
#include "errorlog.h"
#include "paths.h"
#include "platform/corveldialog.h"
#include "publisherfunc.h"
#include "request.h"
#include "trustedprogram.h"
#include "windowhelpers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace ApkLauncherSpace;

// Ends the current request when a step has left an error code behind.
#define CHECK_STEP()                                                                               \
    if (checkError(QStringLiteral(__FILE__), __LINE__))                                            \
    return

namespace {

// Dialogs shown while another request runs must not change that request's
// outcome, so the error code is put back afterwards.
class ErrorCodeKeeper
{
public:
    ErrorCodeKeeper()
        : m_saved(errorCode)
    {
    }
    ~ErrorCodeKeeper() { errorCode = m_saved; }

private:
    const int m_saved;
};

QString appIconPath(const QString &package)
{
    return QString::fromLatin1(Paths::appIconTemplate).arg(package, package);
}

void copyShortcut(const QString &source, const QString &destination)
{
    QDir().mkpath(QFileInfo(destination).absolutePath());
    if (!QFile::copy(source, destination))
        return;
    // Desktops only treat an executable entry on the desktop as a launcher.
    QFile::setPermissions(destination, QFile::permissions(destination) | QFile::ExeOwner |
                                           QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
}

} // namespace

Work::Work(const QString &request, QObject *parent)
    : QObject(parent)
{
    launchService = new QDBusInterface(
        QLatin1String(Paths::launchServiceName), QLatin1String(Paths::launchServicePath),
        QLatin1String(Paths::launchServiceInterface), QDBusConnection::systemBus());
    if (!launchService->isValid()) {
        errorCode = code(ErrorCode::DBusServiceError);
        exitProcess(QObject::tr("Dbus service error"));
    }

    vanduVersion = getVanduVersion();
    if (errorCode != code(ErrorCode::Normal))
        exitProcess(QObject::tr("Failed to get the version of Android environment"));
    vanduRealVersion = getVanduRealVersion();

    getArgv(request);
}

Work::~Work()
{
    if (launchService && launchService->isValid())
        launchService->call(QStringLiteral("quit"));
    delete launchService;
}

bool Work::readyWork() const
{
    return !requestQueue.isEmpty();
}

void Work::getArgv(const QString &request)
{
    LaunchRequest::Fields fields;
    if (!LaunchRequest::parse(request, &fields))
        return;
    if (!LaunchRequest::isValid(fields)) {
        QMetaObject::invokeMethod(
            this, [this] { refuseInvalidRequest(); }, Qt::QueuedConnection);
        return;
    }
    requestQueue.enqueue({fields.package, fields.startCommand, fields.androidPackage});
    if (fields.marked)
        QMetaObject::invokeMethod(
            this, [this] { showUpdateNotice(); }, Qt::QueuedConnection);
}

bool Work::getWork(QString *package, QString *startCommand, QString *androidPackage)
{
    if (requestQueue.isEmpty() || !package || !startCommand || !androidPackage)
        return false;
    const WorkInfo info = requestQueue.dequeue();
    *package = info.package;
    *startCommand = info.startCommand;
    *androidPackage = info.androidPackage;
    return true;
}

void Work::exitProcess(const QString &message)
{
    outLog(QStringLiteral(__FILE__), __LINE__, message, true);
    ::exit(errorCode);
}

bool Work::checkError(const QString &file, const int &line)
{
    if (errorCode == code(ErrorCode::Normal))
        return false;
    // A request that ends before its busy dialog would be shown shows none.
    firstBusyDialog.reset();

    QString message;
    switch (static_cast<ErrorCode>(errorCode)) {
    case ErrorCode::ApkInfoError:
        message = QObject::tr("apk attributes error");
        break;
    case ErrorCode::ApkLauncherError:
    case ErrorCode::VanduVersionError:
        message = QObject::tr("Failed to create apklauncher");
        break;
    case ErrorCode::PreconditionsError:
        message =
            QObject::tr("Errors occurred in the Android environment, please restart your computer");
        break;
    case ErrorCode::ApkInstallError:
        message = QObject::tr("Installation failed");
        break;
    case ErrorCode::ApkStartErro:
        message = QObject::tr("Failed to start the app");
        break;
    default:
        break;
    }
    outLog(file, line, message, true);
    return true;
}

void Work::showUpdateNotice()
{
    const ErrorCodeKeeper keeper;
    if (promptBox()) {
        CorvelDialog notice;
        notice.setWordWrapTitle(true);
        notice.setTitle(
            QObject::tr("The new version of the Android environment is available. Enjoy it by "
                        "updating Android apps. Once update, the running Android apps will be "
                        "closed."));
        notice.addSpacing(10);
        notice.setIcon(QIcon(QStringLiteral(":/icon/diz_messagebox_logo_32px.svg")));
        notice.addButton(QObject::tr("OK"), false, CorvelDialog::ButtonNormal);
        notice.setMinimumHeight(255);
        notice.setMaximumWidth(510);
        notice.exec();
    }
    setPromptBox(false);
}

void Work::refuseUntrustedScript(const ApkInfo &record)
{
    // The settings file is shared by every user of the desktop: the script
    // tool it names runs only from where no other user could have put it.
    const QString script = record.getAttr(QStringLiteral("androidScript"));
    if (script.isEmpty())
        return;
    const QString refusal = TrustedProgram::refusal(script, ::geteuid());
    if (refusal.isEmpty())
        return;
    errorCode = code(ErrorCode::ApkInfoError);
    outLog(QStringLiteral(__FILE__), __LINE__,
           QStringLiteral("androidScript %1 refused: %2").arg(script, refusal), false);
}

void Work::refuseInvalidRequest()
{
    const ErrorCodeKeeper keeper;
    errorCode = code(ErrorCode::ArgumentsError);
    outLog(QStringLiteral(__FILE__), __LINE__, QObject::tr("Invalid package name"), true);
}

void Work::doWork()
{
    QString package;
    QString startCommand;
    QString androidPackage;
    if (!getWork(&package, &startCommand, &androidPackage))
        return;

    outLog(QStringLiteral(__FILE__), __LINE__, package + QStringLiteral("  begin"), false);
    errorCode = code(ErrorCode::Normal);

    const QString userName = getVanduUserName(vanduVersion);
    if (userName.isEmpty() || !userName.startsWith(QLatin1String("Vandu")))
        errorCode = code(ErrorCode::VanduVersionError);
    CHECK_STEP();
    if (userName != QLatin1String("Vandu"))
        startCommand.replace(QLatin1String("Vandu"), userName);

    ApkInfo record(vanduVersion, package, startCommand, androidPackage);
    CHECK_STEP();
    refuseUntrustedScript(record);
    CHECK_STEP();

    // Declared after the record, so the adapter is released first.
    std::unique_ptr<ApkLauncher> launcher(getApkLauncher(*launchService, record));
    CHECK_STEP();

    int initialWidth = 0;
    std::unique_ptr<BusyDialog> busyDialog;
    if (firstBusyDialog && firstBusyDialogPackage == record.package) {
        busyDialog = std::move(firstBusyDialog);
        initialWidth = firstBusyDialogWidth;
        // The window manager may have closed it meanwhile.
        busyDialog->show();
    } else {
        firstBusyDialog.reset();
        busyDialog = showBusyDialog(record.package, &initialWidth);
    }

    launcher->checkPreconditions(busyDialog.get());
    CHECK_STEP();
    launcher->checkApkStatus();
    CHECK_STEP();

    if (record.status == ApkStatus::NotInstalled) {
        publisherFunc::pause(20);
        busyDialog->setTitle(QObject::tr("Starting the Android environment..."));
        busyDialog->setFixedSize(initialWidth + 50, busyDialog->height());
        busyDialog->show();
        launcher->installApk();
        CHECK_STEP();
        busyDialog->close();
        offerDesktopShortcut(record.package, busyDialog.get());
    }

    if (vanduRealVersion <= VanduVersion::Vandu_2_1)
        refreshEnvironmentIcon(record.package, record.androidPackage, userName);

    if (record.status == ApkStatus::Install)
        launcher->StartApk();
    checkError(QStringLiteral(__FILE__), __LINE__);

    outLog(QStringLiteral(__FILE__), __LINE__, package + QStringLiteral("  end"), false);
}

void Work::showFirstBusyDialog(const QString &package)
{
    firstBusyDialog = showBusyDialog(package, &firstBusyDialogWidth);
    firstBusyDialogPackage = package;
}

std::unique_ptr<BusyDialog> Work::showBusyDialog(const QString &package, int *widthBeforeShown)
{
    const QIcon appIcon(appIconPath(package));
    std::unique_ptr<BusyDialog> busyDialog(new BusyDialog(appIcon, nullptr));
    busyDialog->setWindowIcon(appIcon);
    busyDialog->setTitle(QObject::tr("Starting the program"));
    *widthBeforeShown = busyDialog->width();
    busyDialog->show();
    publisherFunc::moveToWindowCenter(busyDialog.get());
    return busyDialog;
}

void Work::offerDesktopShortcut(const QString &package, QWidget *parent)
{
    const QString source = QString::fromLatin1(Paths::desktopEntryTemplate).arg(package, package);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString destination =
        QString::fromLatin1(Paths::desktopShortcutTemplate).arg(desktop, package);
    if (QFileInfo::exists(destination) || !QFileInfo::exists(source))
        return;

    CorvelDialog question(parent);
    question.setTitle(QObject::tr("Do you want to create a desktop shortcut?"));
    question.setIcon(QIcon(QStringLiteral(":/icon/question.png")));
    question.addSpacing(30);
    question.addButton(QObject::tr("Create"), false, CorvelDialog::ButtonNormal);
    question.addButton(QObject::tr("Cancel"), false, CorvelDialog::ButtonNormal);
    connect(
        &question, &CorvelDialog::buttonClicked, &question,
        [source, destination](int index, const QString &) {
            if (index == 0)
                copyShortcut(source, destination);
        },
        Qt::DirectConnection);
    question.exec();
}

void Work::refreshEnvironmentIcon(const QString &package, const QString &androidPackage,
                                  const QString &userName)
{
    const QString packageIcon = appIconPath(package);
    const QString environmentIcon =
        QString::fromLatin1(Paths::environmentIconTemplate).arg(userName, androidPackage);
    if (!QFileInfo::exists(packageIcon) || !QFileInfo::exists(environmentIcon))
        return;

    const QString checksum = QStringLiteral("md5sum %1 |awk '{print $1}'");
    const QString packageSum =
        publisherFunc::startPopen(checksum.arg(publisherFunc::shellQuote(packageIcon)),
                                  QStringLiteral("r"))
            .second;
    const QString environmentSum =
        publisherFunc::startPopen(checksum.arg(publisherFunc::shellQuote(environmentIcon)),
                                  QStringLiteral("r"))
            .second;
    if (packageSum == environmentSum)
        return;

    launchService->call(QStringLiteral("startCmd"),
                        QStringLiteral("cp %1 %2").arg(packageIcon, environmentIcon),
                        static_cast<qint32>(getpid()));
}
