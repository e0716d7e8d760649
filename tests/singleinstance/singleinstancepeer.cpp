// SPDX-License-Identifier: MIT
// A start of the launcher reduced to its single-instance protocol: it hands
// its request to the running instance or becomes that instance and "runs"
// every queued request by appending it to a result file.
//
// singleinstancepeer RESULT_FILE REQUEST RUN_MS LAST_LOOK_MS
//
// Result lines: "begun PID MS" as the start begins (MS on the monotonic
// clock; in the result file only), "running PID REFUSALS" when elected,
// "served REQUEST" per request run, "ended PID" before the lock goes,
// "forwarded REQUEST REFUSALS" by a start whose request was acknowledged.

#include "qtsingleapplication.h"

#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

QString resultPath;

// One write per line on an append-only file, so concurrent peers never
// interleave within a line; the same line on standard output lets a test
// react to it at once.
void record(const QString &line, bool alsoOnOutput = true)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    QFile file(resultPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        file.write(bytes);
    if (alsoOnOutput) {
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        fflush(stdout);
    }
}

void waitProcessingEvents(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    resultPath = QFile::decodeName(argv[1]);
    // Starts meant to race wait, already loaded, for one byte each on a
    // shared pipe, so they all begin at the moment it is written.
    if (qEnvironmentVariableIsSet("SINGLEINSTANCE_PEER_GATE")) {
        char go = 0;
        if (read(STDIN_FILENO, &go, 1) != 1)
            return 3;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    record(QStringLiteral("begun %1 %2")
               .arg(getpid())
               .arg(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000),
           false);

    QtSingleApplication app(QStringLiteral("VanduAppLauncher"), argc, argv);
    const QStringList args = app.arguments();
    const QString request = args.at(2);
    const int runMs = args.at(3).toInt();
    const int lastLookMs = args.at(4).toInt();

    int refusals = 0;
    while (app.isRunning()) {
        if (app.sendMessage(request, 5000)) {
            record(QStringLiteral("forwarded %1 %2").arg(request).arg(refusals));
            return 0;
        }
        ++refusals;
    }

    QStringList queue{request};
    // Listening begins with this receiver.
    QObject::connect(&app, &QtSingleApplication::messageReceived,
                     [&queue](const QString &message) { queue << message; });
    record(QStringLiteral("running %1 %2").arg(getpid()).arg(refusals));
    for (;;) {
        while (!queue.isEmpty()) {
            const QString next = queue.takeFirst();
            waitProcessingEvents(runMs);
            record(QStringLiteral("served %1").arg(next));
            waitProcessingEvents(100);
        }
        // Lets a test aim its starts at this instance's last moments.
        waitProcessingEvents(lastLookMs);
        app.stopListening();
        if (queue.isEmpty())
            break;
        app.startListening();
    }
    record(QStringLiteral("ended %1").arg(getpid()));
    return 0;
}
