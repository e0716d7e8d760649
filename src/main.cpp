// SPDX-License-Identifier: MIT
#include "platform/qtsingleapplication.h"
#include "platform/startupnotification.h"
#include "startup.h"
#include "work.h"

#include <QTranslator>

int main(int argc, char *argv[])
{
    const QByteArray startupId = StartupNotification::startupId();
    QtSingleApplication app(QStringLiteral("VanduAppLauncher"), argc, argv);
    QTranslator translator;
    Startup::installTranslation(app, translator);

    const QStringList arguments = Startup::utf8Arguments(argc, argv);
    if (arguments.size() <= 2)
        return Startup::reportTooFewArguments();
    if (!Startup::argumentsAreValid(arguments))
        return Startup::reportInvalidPackageName();

    QString refusal;
    const QString request = Startup::requestFromArguments(arguments, &refusal);
    if (request.isEmpty())
        return Startup::reportRefusedProgram(refusal);
    if (Startup::forwardToRunningInstance(app, request)) {
        StartupNotification::endSequence(startupId);
        return 0;
    }
    Startup::reportTakenOverLock(app);

    Work work(request);
    // Later starts are taken in from here on, never before.
    QObject::connect(&app, &QtSingleApplication::messageReceived, &work, &Work::getArgv);
    Startup::runQueue(work, app);
    return 0;
}
