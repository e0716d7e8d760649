// SPDX-License-Identifier: MIT
// Starts killed at random moments while the running instance is now and then
// stopped and continued: whatever a start does before it goes, the running
// instance lives on and runs every acknowledged request exactly once.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int Starts = 500;
constexpr int StartsAtOnce = 6;
// The running instance keeps listening this long after its queue ran dry,
// longer than any stop: it stays the one instance for the whole run.
constexpr int LastLookMs = 3000;
constexpr int LongestStopMs = 400;

} // namespace

class TestSingleInstanceKill : public QObject
{
    Q_OBJECT
private slots:
    void killedStartsCostNothing();
};

void TestSingleInstanceKill::killedStartsCostNothing()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
    const QString resultPath = runtime.filePath(QStringLiteral("result.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const quint32 seed = QRandomGenerator::system()->generate();
    QRandomGenerator random(seed);
    qInfo("seed %u", seed);

    auto newStart = [&](const QString &request, int lastLookMs) {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(PEER_PROGRAM),
                       {resultPath, request, QStringLiteral("0"), QString::number(lastLookMs)});
        return process;
    };
    auto resultLines = [&resultPath] {
        QFile file(resultPath);
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };

    std::unique_ptr<QProcess> instance(newStart(QStringLiteral("first"), LastLookMs));
    QVERIFY(instance->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!resultLines().filter(QRegularExpression("^running ")).isEmpty(),
                             20000);

    // How long a start takes from its beginning to its end, measured on the
    // starts that were not killed: kills are aimed anywhere in that time, from
    // before its connection to after its answer.
    QList<qint64> handOverMs;
    int started = 0;
    int killsAimed = 0;
    int killed = 0;
    int failed = 0;
    QSet<QString> acknowledged;
    QEventLoop loop;
    std::function<void()> startNext = [&] {
        if (started == Starts)
            return;
        const QString request = QStringLiteral("request%1").arg(started++);
        QProcess *start = newStart(request, 0);
        auto *clock = new QElapsedTimer;
        clock->start();
        connect(start, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [&, start, request, clock](int exitCode, QProcess::ExitStatus status) {
                    if (status == QProcess::CrashExit) {
                        ++killed;
                    } else if (exitCode == 0) {
                        acknowledged.insert(request);
                        handOverMs << clock->elapsed();
                    } else {
                        ++failed;
                    }
                    delete clock;
                    start->deleteLater();
                    if (acknowledged.size() + killed + failed == Starts)
                        loop.quit();
                    startNext();
                });
        // Some kills land after the start has ended: nine in twenty are
        // aimed for about a third to land.
        if (handOverMs.size() >= 10 && random.bounded(20) < 9) {
            ++killsAimed;
            QList<qint64> sorted = handOverMs;
            std::sort(sorted.begin(), sorted.end());
            const int aimMs = random.bounded(int(sorted.at(sorted.size() / 2)) + 1);
            QTimer::singleShot(aimMs, Qt::PreciseTimer, start, [start] {
                if (start->state() == QProcess::Running)
                    ::kill(pid_t(start->processId()), SIGKILL);
            });
        }
    };

    // Now and then the running instance stops for a while, so starts connect,
    // send and go while it cannot answer.
    const pid_t instancePid = pid_t(instance->processId());
    int stops = 0;
    QTimer stopper;
    stopper.setSingleShot(true);
    connect(&stopper, &QTimer::timeout, this, [&] {
        ::kill(instancePid, SIGSTOP);
        ++stops;
        QTimer::singleShot(50 + random.bounded(LongestStopMs - 50), Qt::PreciseTimer, this, [&] {
            ::kill(instancePid, SIGCONT);
            stopper.start(50 + random.bounded(250));
        });
    });
    stopper.start(500);

    for (int i = 0; i < StartsAtOnce; ++i)
        startNext();
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    loop.exec();
    stopper.stop();
    ::kill(instancePid, SIGCONT);
    QCOMPARE(acknowledged.size() + killed + failed, Starts);

    // It serves its queue, about 100 ms a request, then ends.
    if (instance->state() != QProcess::NotRunning)
        instance->waitForFinished(Starts * 200 + 2 * LastLookMs);

    QHash<QString, int> served;
    int instances = 0;
    for (const QString &line : resultLines()) {
        if (line.startsWith(QLatin1String("served ")))
            ++served[line.section(QLatin1Char(' '), 1)];
        else if (line.startsWith(QLatin1String("running ")))
            ++instances;
    }
    int lost = 0;
    for (const QString &request : qAsConst(acknowledged))
        lost += served.value(request) == 0 ? 1 : 0;
    int doubled = 0;
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        doubled += it.value() > 1 ? 1 : 0;
    qInfo("starts %d, kills %d (aimed %d), acknowledged %d, run %d, lost %d, doubled %d; "
          "the running instance stopped %d times",
          Starts, killed, killsAimed, acknowledged.size(), served.size() - 1, lost, doubled, stops);

    QCOMPARE(instance->state(), QProcess::NotRunning);
    QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance->exitCode(), 0);
    QCOMPARE(failed, 0);
    QCOMPARE(instances, 1);
    QVERIFY2(killed > Starts / 5, "about a third of the starts are killed");
    QCOMPARE(lost, 0);
    QCOMPARE(doubled, 0);
    QCOMPARE(served.value(QStringLiteral("first")), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstanceKill)
#include "tst_singleinstancekill.moc"
