// SPDX-License-Identifier: MIT
#include "messageboxreporter.h"
#include "processgroups.h"
#include "qtsingleapplication.h"
#include "startup.h"
#include "startupnotification.h"
#include "terminationsignals.h"
#include "upgradecheck.h"
#include "work.h"

#include <QTranslator>

int main(int argc, char *argv[])
{
    const QByteArray startupId = StartupNotification::startupId();
    Startup::WidgetsOnlyDisplay widgetsOnly;
    QtSingleApplication app(QStringLiteral("VanduAppLauncher"), argc, argv);
    widgetsOnly.restore();
    // The processes a launcher started end with it.
    const TerminationSignals terminationSignals([] {
        ProcessGroups::killAll();
        QtSingleApplication::emptyLockFile();
    });
    QTranslator translator;
    Startup::installTranslation(app, translator);
    ApkLauncherSpace::installMessageBoxReporter();

    const QStringList arguments = Startup::utf8Arguments(argc, argv);
    if (arguments.size() <= 2)
        return Startup::reportTooFewArguments();
    if (Startup::argumentsHoldSeparator(arguments))
        return Startup::reportSeparatorInArgument();
    if (!Startup::argumentsAreValid(arguments))
        return Startup::reportInvalidPackageName();

    QString refusal;
    const QString startCommand = Startup::startCommandFromArguments(arguments, &refusal);
    if (!refusal.isEmpty())
        return Startup::reportRefusedProgram(refusal);

    // The upgrade check takes seconds: it runs beside the election and the
    // connection to the launch service, and only the request waits for it.
    const QString package = arguments.at(1);
    UpgradeCheck upgradeCheck;
    upgradeCheck.start(package);

    QString request;
    if (app.isRunning()) {
        // A forwarded request is whole before it is handed over.
        request = Startup::composeRequest(arguments, startCommand,
                                          Startup::awaitUpgradeCheck(upgradeCheck));
        if (Startup::forwardToRunningInstance(app, request)) {
            StartupNotification::endSequence(startupId);
            return 0;
        }
    }
    Startup::reportTakenOverLock(app);

    // The launch service and the generations; an empty request queues nothing.
    Work work{QString()};
    if (const int status = work.startFailure())
        return status;
    // The sign of work comes at once; the spinner runs while the check ends.
    work.showFirstBusyDialog(package);
    if (request.isEmpty())
        request = Startup::composeRequest(arguments, startCommand,
                                          Startup::awaitUpgradeCheck(upgradeCheck));
    work.getArgv(request);
    // Later starts are taken in from here on, never before.
    QObject::connect(&app, &QtSingleApplication::messageReceived, &work, &Work::getArgv);
    Startup::runQueue(work, app);
    return 0;
}
