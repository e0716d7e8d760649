// SPDX-License-Identifier: MIT
// The launcher's one long-lived object: the connection to the environment's
// launch service, the environment generations and the queue of requests.
#pragma once

#include "apklauncher.h"
#include "launcherenums.h"

#include <QObject>
#include <QQueue>
#include <QString>

#include <memory>

class LaunchServiceProxy;
class QWidget;

class BusyDialog;

namespace ApkLauncherSpace {
class ApkInfo;
} // namespace ApkLauncherSpace

class Work : public QObject
{
    Q_OBJECT
public:
    struct WorkInfo
    {
        QString package;
        QString startCommand;
        QString androidPackage;
    };

    // Connects to the launch service, reads the generations and queues the
    // first request (an empty one queues nothing). When either of the first
    // two fails, the failure is reported with its box and log line, and
    // startFailure() gives the exit status.
    explicit Work(const QString &request, QObject *parent = nullptr);
    ~Work() override;

    // The exit status of a construction that failed; 0 when Work is ready.
    int startFailure() const;
    bool readyWork() const;
    // Parses one request string and queues it (not when the construction
    // failed). Dialogs it causes (the update
    // notice, the refusal of an invalid request) are shown from the event
    // loop, so a request from a later start is queued without waiting on them.
    void getArgv(const QString &request);
    bool getWork(QString *package, QString *startCommand, QString *androidPackage);
    // Reports a non-zero errorCode with its message box and log line.
    bool checkError(const QString &file, const int &line);
    // Runs the oldest request from start to end: the launch sequence.
    void doWork();
    // Shows the busy dialog of the first request before that request is
    // queued. The request takes it over as its own when it comes to show
    // one; a report before that closes it first.
    void showFirstBusyDialog(const QString &package);
    // How long the requests wait on the environment; the defaults are the
    // real environment's times.
    void setEnvironmentWaits(const ApkLauncherSpace::EnvironmentWaits &waits);

private:
    // Reports a failure of the construction with its box and log line, and
    // keeps the error code as the exit status.
    void failStart(const QString &message);
    // checkError for a line of this class's source file: true when the
    // request has failed and ends.
    bool stepFailed(int line);
    // The environment's user, which replaces "Vandu" in the start command;
    // VanduVersionError when it is not one of the environment's users.
    QString environmentUser(QString *startCommand);
    // The first request's early dialog when it is this package's, otherwise a
    // new one; shown and centred, with the adapter's status lines rendered in it.
    std::unique_ptr<BusyDialog> showBusyDialog(const QString &package,
                                               ApkLauncherSpace::ApkLauncher &launcher);
    // Installs under the status "Starting the Android environment...", then
    // offers the desktop shortcut; false when the installation failed.
    bool install(ApkLauncherSpace::ApkLauncher &launcher, BusyDialog &busyDialog,
                 const QString &package);
    // A busy dialog shown and centred.
    static std::unique_ptr<BusyDialog> newBusyDialog(const QString &package);
    void showUpdateNotice();
    void refuseInvalidRequest();
    void offerDesktopShortcut(const QString &package, QWidget *parent);
    void refreshEnvironmentIcon(const QString &package, const QString &androidPackage,
                                const QString &userName);

    // The one proxy of the launch service for the life of the process.
    LaunchServiceProxy *launchService = nullptr;
    int m_startFailure = 0;
    QQueue<WorkInfo> requestQueue;
    ApkLauncherSpace::VanduVersion vanduVersion = ApkLauncherSpace::VanduVersion::Unknown;
    ApkLauncherSpace::VanduVersion vanduRealVersion = ApkLauncherSpace::VanduVersion::Unknown;
    ApkLauncherSpace::EnvironmentWaits environmentWaits;
    std::unique_ptr<BusyDialog> firstBusyDialog;
    QString firstBusyDialogPackage;
};
