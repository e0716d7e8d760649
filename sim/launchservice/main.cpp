// SPDX-License-Identifier: MIT
#include "journal.h"
#include "knobs.h"
#include "launchservice.h"
#include "launchserviceadaptor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

#include <cstdio>

// Starts the simulated launch service. It reads the journal path and the knob state, puts one
// LaunchService on the system bus, and serves calls until the event loop ends. The object is
// registered before the name is claimed. The journal gets its first entry only after both steps
// succeed, so a "started" line means clients can reach the service.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Launch service of the simulated environment"));
    parser.addHelpOption();
    const QCommandLineOption journalOption(QStringLiteral("journal"),
                                           QStringLiteral("Journal file (default $SIM_JOURNAL)."),
                                           QStringLiteral("file"));
    parser.addOption(journalOption);
    parser.process(app);

    // The --journal option wins over SIM_JOURNAL; with neither set, the path is empty.
    const QString journalPath = parser.isSet(journalOption) ? parser.value(journalOption)
                                                            : qEnvironmentVariable("SIM_JOURNAL");
    const Journal journal(journalPath);
    const Knobs knobs(qEnvironmentVariable("SIM_STATE"));

    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "vandu-launch-service: no system bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    LaunchService service(journal, knobs);
    // The adaptor is parented to the service, which owns it. It must exist before registration so
    // that ExportAdaptors has something to put on the bus.
    new LaunchServiceAdaptor(&service);
    if (!bus.registerObject(QStringLiteral(LAUNCH_SERVICE_PATH), &service,
                            QDBusConnection::ExportAdaptors)) {
        std::fprintf(stderr, "vandu-launch-service: cannot register the object\n");
        return 1;
    }
    if (!bus.registerService(QStringLiteral(LAUNCH_SERVICE_NAME))) {
        std::fprintf(stderr, "vandu-launch-service: cannot own the name: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    journal.append({QStringLiteral("started")});
    return app.exec();
}
