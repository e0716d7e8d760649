// The launcher's one long-lived object: the connection to the environment's
// launch service, the environment generations and the queue of requests.
#pragma once

#include "launcherenums.h"

#include <QObject>
#include <QQueue>
#include <QString>

#include <memory>

class BusyDialog;
class QDBusInterface;
class QWidget;

namespace ApkLauncherSpace {
class ApkInfo;
}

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
    // first request (an empty one queues nothing); ends the process when
    // either of the first two fails.
    explicit Work(const QString &request, QObject *parent = nullptr);
    ~Work() override;

    bool readyWork() const;
    // Parses one request string and queues it. Dialogs it causes (the update
    // notice, the refusal of an invalid request) are shown from the event
    // loop, so a request from a later start is queued without waiting on them.
    void getArgv(const QString &request);
    bool getWork(QString *package, QString *startCommand, QString *androidPackage);
    [[noreturn]] void exitProcess(const QString &message);
    bool checkError(const QString &file, const int &line);
    // Runs the oldest request from start to end.
    void doWork();
    // Shows the busy dialog of the first request before that request is
    // queued. The request takes it over as its own when it comes to show
    // one; a report before that closes it first.
    void showFirstBusyDialog(const QString &package);

private:
    // The busy dialog of one request, shown and centred; `widthBeforeShown`
    // receives its width before it was first shown.
    static std::unique_ptr<BusyDialog> showBusyDialog(const QString &package,
                                                      int *widthBeforeShown);
    void showUpdateNotice();
    void refuseInvalidRequest();
    // Sets ApkInfoError, with a log line, when the record's script tool may
    // not run.
    void refuseUntrustedScript(const ApkLauncherSpace::ApkInfo &record);
    void offerDesktopShortcut(const QString &package, QWidget *parent);
    void refreshEnvironmentIcon(const QString &package, const QString &androidPackage,
                                const QString &userName);

    QDBusInterface *launchService = nullptr;
    QQueue<WorkInfo> requestQueue;
    ApkLauncherSpace::VanduVersion vanduVersion = ApkLauncherSpace::VanduVersion::Unknown;
    ApkLauncherSpace::VanduVersion vanduRealVersion = ApkLauncherSpace::VanduVersion::Unknown;
    std::unique_ptr<BusyDialog> firstBusyDialog;
    QString firstBusyDialogPackage;
    int firstBusyDialogWidth = 0;
};
