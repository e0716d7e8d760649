// SPDX-License-Identifier: MIT
#include "work.h"

#include "apkinfo.h"
#include "apklauncher.h"
#include "apklauncherfactory.h"
#include "busydialog.h"
#include "corveldialog.h"
#include "environmenticon.h"
#include "environmentsettings.h"
#include "errorlog.h"
#include "eventwait.h"
#include "launchserviceproxy.h"
#include "paths.h"
#include "processes.h"
#include "request.h"
#include "updatenotice.h"
#include "windowhelpers.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

#include <memory>
#include <unistd.h>

using namespace ApkLauncherSpace;

namespace {

// Dialogs shown while another request runs must not change that request's
// outcome, so the error code is put back afterwards.
class ErrorCodeKeeper
{
public:
    // Snapshot of the global errorCode. The destructor writes it back on every exit from the
    // scope, so even the ArgumentsError that refuseInvalidRequest sets on purpose does not outlive
    // it.
    ErrorCodeKeeper()
        : m_saved(errorCode)
    {
    }
    ~ErrorCodeKeeper() { errorCode = m_saved; }

private:
    const int m_saved;
};

// arg(package, package) fills both %1 and %2 of the template with the package name.
QString appIconPath(const QString &package)
{
    return QString::fromLatin1(Paths::appIconTemplate).arg(package, package);
}

// A leading quoted word is the absolute path of a program that the start
// checked (a listed start command): the user name goes into the command's
// arguments, never into the path that was checked.
void replaceOutsideCheckedProgram(QString *startCommand, const QString &userName)
{
    // The scan runs only when the command opens with a quote, and stops at the first space, tab or
    // newline outside quotes. For "'/opt/a b/run' --user Vandu" the quoted part closes at index
    // 13, programEnd becomes 14, and only " --user Vandu" is rewritten. Without a leading quote
    // programEnd stays 0 and the whole command is rewritten.
    int programEnd = 0;
    if (startCommand->startsWith(QLatin1Char('\''))) {
        while (programEnd < startCommand->size() &&
               !QStringLiteral(" \t\n").contains(startCommand->at(programEnd))) {
            const QChar c = startCommand->at(programEnd);
            if (c == QLatin1Char('\'')) {
                const int closing = startCommand->indexOf(QLatin1Char('\''), programEnd + 1);
                // An unclosed quote swallows the rest of the string, so nothing is left to
                // rewrite.
                programEnd = closing < 0 ? startCommand->size() : closing + 1;
            } else {
                // A backslash skips the character after it, so an escaped blank does not end the
                // program.
                programEnd += c == QLatin1Char('\\') ? 2 : 1;
            }
        }
    }
    const QString arguments = startCommand->mid(programEnd);
    *startCommand = startCommand->left(programEnd) +
                    QString(arguments).replace(QLatin1String("Vandu"), userName);
}

void copyShortcut(const QString &source, const QString &destination)
{
    // The destination folder is created first. QFile::copy does not overwrite, so an existing file
    // makes the copy fail and leaves its permissions untouched.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    if (!QFile::copy(source, destination))
        return;
    // Desktops only treat an executable entry on the desktop as a launcher.
    QFile::setPermissions(destination, QFile::permissions(destination) | QFile::ExeOwner |
                                           QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
}

} // namespace

// The steps run in order and stop at the first failure, which failStart records. The request is
// parsed only once the service, its proxy and the environment version are known.
Work::Work(const QString &request, QObject *parent)
    : QObject(parent)
{
    // Asking the bus whether the name has an owner is one short call, awaited
    // in the event loop; the generated proxy itself needs no introspection.
    const QDBusConnection bus = QDBusConnection::systemBus();
    const QString serviceName = QLatin1String(Paths::launchServiceName);
    QDBusPendingReply<bool> owned;
    if (bus.isConnected()) {
        owned = bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), serviceName);
        awaitReply(owned);
    }
    // The reply stays invalid when the system bus is not connected, so a missing bus ends the same
    // way as an unowned name.
    if (!owned.isValid() || !owned.value()) {
        errorCode = code(ErrorCode::DBusServiceError);
        failStart(QObject::tr("Dbus service error"));
        return;
    }
    launchService =
        new LaunchServiceProxy(serviceName, QLatin1String(Paths::launchServicePath), bus, this);

    // getVanduVersion reports failure through the global errorCode, which is why the code is
    // checked here rather than the returned value.
    vanduVersion = getVanduVersion();
    if (errorCode != code(ErrorCode::Normal)) {
        failStart(QObject::tr("Failed to get the version of Android environment"));
        return;
    }
    vanduRealVersion = getVanduRealVersion();

    getArgv(request);
}

Work::~Work()
{
    // A launcher that could not start says nothing to the service.
    if (m_startFailure == 0 && launchService && launchService->isValid())
        awaitReply(launchService->quit());
}

void Work::setEnvironmentWaits(const EnvironmentWaits &waits)
{
    environmentWaits = waits;
}

int Work::startFailure() const
{
    return m_startFailure;
}

bool Work::readyWork() const
{
    return !requestQueue.isEmpty();
}

// A request that does not parse is dropped silently. A parsed but invalid one is refused through a
// queued call, so its error box appears once the event loop runs, not inside the constructor.
void Work::getArgv(const QString &request)
{
    // Without the service there is nothing to run a request against.
    if (m_startFailure != 0)
        return;
    LaunchRequest::Fields fields;
    if (!LaunchRequest::parse(request, &fields))
        return;
    if (!LaunchRequest::isValid(fields)) {
        QMetaObject::invokeMethod(
            this, [this] { refuseInvalidRequest(); }, Qt::QueuedConnection);
        return;
    }
    requestQueue.enqueue({fields.package, fields.startCommand, fields.androidPackage});
    // A marked request also schedules the update notice, queued after the request is already in
    // the queue.
    if (fields.marked)
        QMetaObject::invokeMethod(
            this, [this] { showUpdateNotice(); }, Qt::QueuedConnection);
}

bool Work::getWork(QString *package, QString *startCommand, QString *androidPackage)
{
    // Any null output pointer returns false without dequeuing, so the request stays for a later
    // call.
    if (requestQueue.isEmpty() || !package || !startCommand || !androidPackage)
        return false;
    const WorkInfo info = requestQueue.dequeue();
    *package = info.package;
    *startCommand = info.startCommand;
    *androidPackage = info.androidPackage;
    return true;
}

void Work::failStart(const QString &message)
{
    // Whatever outLog returns becomes the start failure; getArgv and the destructor treat any
    // nonzero value as a failed start.
    m_startFailure = outLog(QStringLiteral(__FILE__), __LINE__, message, true);
}

bool Work::checkError(const QString &file, const int &line)
{
    if (errorCode == code(ErrorCode::Normal))
        return false;
    // A request that ends before its busy dialog would be shown shows none.
    firstBusyDialog.reset();
    outLog(file, line, errorMessage(static_cast<ErrorCode>(errorCode)), true);
    return true;
}

bool Work::stepFailed(int line)
{
    // The file is always this one and the line is the caller's __LINE__, so each failing step is
    // logged at its own place.
    return checkError(QStringLiteral(__FILE__), line);
}

void Work::showUpdateNotice()
{
    const ErrorCodeKeeper keeper;
    // The notice is shown only when due, but settle runs either way.
    if (UpdateNotice::isDue()) {
        CorvelDialog notice;
        notice.setWordWrapTitle(true);
        notice.setTitle(
            QObject::tr("The new version of the Android environment is available. Enjoy it by "
                        "updating Android apps. Once update, the running Android apps will be "
                        "closed."));
        notice.addSpacing(10);
        notice.setIcon(QIcon(QStringLiteral(":/icon/diz_messagebox_logo_32px.svg")));
        notice.addButton(QObject::tr("OK"), false, CorvelDialog::ButtonNormal);
        // With word wrap on, the width cap makes the long title break into lines; the dialog then
        // pins its window to whatever size the layout settles on.
        notice.setMinimumHeight(255);
        notice.setMaximumWidth(510);
        notice.exec();
    }
    const QString unsettled = UpdateNotice::settle();
    // A failure to remember the notice is only logged, with the flag false, and does not become a
    // request error.
    if (!unsettled.isEmpty())
        outLog(QStringLiteral(__FILE__), __LINE__,
               QStringLiteral("the update notice cannot be remembered: %1").arg(unsettled), false);
}

void Work::refuseInvalidRequest()
{
    const ErrorCodeKeeper keeper;
    // Set only so that outLog reports an argument error; the keeper restores the previous code
    // when the method returns.
    errorCode = code(ErrorCode::ArgumentsError);
    outLog(QStringLiteral(__FILE__), __LINE__, QObject::tr("Invalid package name"), true);
}

void Work::doWork()
{
    QString package;
    QString startCommand;
    QString androidPackage;
    // One queued request per call. errorCode is reset to Normal and every step is followed by
    // stepFailed, so the first step that sets an error logs it and ends the request.
    if (!getWork(&package, &startCommand, &androidPackage))
        return;
    outLog(QStringLiteral(__FILE__), __LINE__, package + QStringLiteral("  begin"), false);
    errorCode = code(ErrorCode::Normal);

    const QString userName = environmentUser(&startCommand);
    if (stepFailed(__LINE__))
        return;
    ApkInfo record(vanduVersion, package, startCommand, androidPackage);
    if (stepFailed(__LINE__))
        return;
    // Declared after the record, so the adapter is released first.
    const std::unique_ptr<ApkLauncher> launcher(getApkLauncher(*launchService, record));
    if (stepFailed(__LINE__))
        return;
    launcher->setWaits(environmentWaits);
    // Takes over the dialog shown early for this package when there is one. It is destroyed with
    // this scope on every return below.
    const std::unique_ptr<BusyDialog> busyDialog = showBusyDialog(record.package, *launcher);
    launcher->checkPreconditions();
    if (stepFailed(__LINE__))
        return;
    launcher->checkApkStatus();
    if (stepFailed(__LINE__))
        return;
    // install returns false only after its failure has been logged, so doWork just returns.
    if (record.status == ApkStatus::NotInstalled &&
        !install(*launcher, *busyDialog, record.package))
        return;
    if (vanduRealVersion <= VanduVersion::Vandu_2_1)
        refreshEnvironmentIcon(record.package, record.androidPackage, userName);
    if (record.status == ApkStatus::Install)
        launcher->StartApk();
    // Any error from the start is logged, yet the end line is still written.
    stepFailed(__LINE__);
    outLog(QStringLiteral(__FILE__), __LINE__, package + QStringLiteral("  end"), false);
}

QString Work::environmentUser(QString *startCommand)
{
    const QString userName = getVanduUserName(vanduVersion);
    // A name that is empty or lacks the Vandu prefix is an error. Exactly Vandu needs no rewrite,
    // while Vandu2, for example, replaces each Vandu in the command's arguments.
    if (userName.isEmpty() || !userName.startsWith(QLatin1String("Vandu")))
        errorCode = code(ErrorCode::VanduVersionError);
    else if (userName != QLatin1String("Vandu"))
        replaceOutsideCheckedProgram(startCommand, userName);
    return userName;
}

std::unique_ptr<BusyDialog> Work::showBusyDialog(const QString &package, ApkLauncher &launcher)
{
    std::unique_ptr<BusyDialog> busyDialog;
    // The early dialog is reused only for the same package; for another package it is discarded
    // and a new one is shown.
    if (firstBusyDialog && firstBusyDialogPackage == package) {
        busyDialog = std::move(firstBusyDialog);
        // The window manager may have closed it meanwhile.
        busyDialog->show();
    } else {
        firstBusyDialog.reset();
        busyDialog = newBusyDialog(package);
    }
    launcher.setStatusReport(
        [dialog = busyDialog.get()](const QString &status) { dialog->showStatus(status); });
    return busyDialog;
}

bool Work::install(ApkLauncher &launcher, BusyDialog &busyDialog, const QString &package)
{
    // The status goes up before installApk runs, so it is visible for the whole install.
    busyDialog.showStatus(QObject::tr("Starting the Android environment..."));
    launcher.installApk();
    if (stepFailed(__LINE__))
        return false;
    // The busy dialog is closed, not destroyed, and becomes the parent of the shortcut question.
    busyDialog.close();
    offerDesktopShortcut(package, &busyDialog);
    return true;
}

void Work::showFirstBusyDialog(const QString &package)
{
    // Kept with its package so that showBusyDialog can take it over; checkError drops it if a
    // request fails first.
    firstBusyDialog = newBusyDialog(package);
    firstBusyDialogPackage = package;
}

std::unique_ptr<BusyDialog> Work::newBusyDialog(const QString &package)
{
    const QIcon appIcon(appIconPath(package));
    std::unique_ptr<BusyDialog> busyDialog(new BusyDialog(appIcon, nullptr));
    busyDialog->setWindowIcon(appIcon);
    busyDialog->setTitle(QObject::tr("Starting the program"));
    // Shown before it is centred: moveToWindowCenter uses the widget's size at that moment.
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
    // No question is asked when the shortcut already exists or the package has no desktop entry.
    if (QFileInfo::exists(destination) || !QFileInfo::exists(source))
        return;

    CorvelDialog question(parent);
    question.setTitle(QObject::tr("Do you want to create a desktop shortcut?"));
    question.setIcon(QIcon(QStringLiteral(":/icon/question.png")));
    question.addSpacing(30);
    question.addButton(QObject::tr("Create"), false, CorvelDialog::ButtonNormal);
    question.addButton(QObject::tr("Cancel"), false, CorvelDialog::ButtonNormal);
    // Create has index 0 and Cancel index 1. Escape or the close button reject without emitting
    // buttonClicked, so only Create copies. The direct connection runs the copy before done() ends
    // exec.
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

    // Each file's checksum is read from a shell pipeline with its path quoted. Equal outputs,
    // including two empty ones, mean no copy is made.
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
    // The service copies as root: never into a folder the environment account
    // could have pointed elsewhere.
    const QString refusal =
        EnvironmentIcon::folderRefusal(QFileInfo(environmentIcon).path(), userName);
    // A refused folder is logged, not reported as an error, and the icon stays as it is.
    if (!refusal.isEmpty()) {
        outLog(QStringLiteral(__FILE__), __LINE__,
               QStringLiteral("icon refresh skipped: %1").arg(refusal), false);
        return;
    }

    // The copy is made by the service; its reply is waited for and ignored.
    awaitReply(launchService->startCmd(EnvironmentIcon::copyCommand(packageIcon, environmentIcon),
                                       int(getpid())));
}
