// SPDX-License-Identifier: MIT
#include "processes.h"
#include "processgroups.h"
#include "terminationsignals.h"
#include "upgradecheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Stands in for apt on PATH: prints the upgradable list of its folder, or,
// when asked to hang, first waits on a child that outlives it if not killed.
const char fakeApt[] = R"(#!/bin/sh
dir=$(dirname "$0")
[ "$*" = "list --upgradable" ] || exit 100
echo "WARNING: apt does not have a stable CLI interface." >&2
if [ -e "$dir/hang" ]; then
    sleep 60 &
    echo $! > "$dir/sleeper.tmp" && mv "$dir/sleeper.tmp" "$dir/sleeper"
    wait
fi
echo "Listing..."
cat "$dir/upgradable"
)";

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // A zombie has ended; only its parent's reaping is left.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// A copy of this program started with this variable set (the folder of the
// fake apt) stands for a launcher: it starts a check bounded by the value of
// the second variable, then waits in a shell command until a signal ends it.
const char launcherVariable[] = "TST_UPGRADECHECK_LAUNCHER";
const char boundVariable[] = "TST_UPGRADECHECK_BOUND_MS";

int runAsLauncher(int argc, char **argv)
{
    // As in a start from the desktop, whatever the test runner ignores.
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::signal(number, SIG_DFL);
    QCoreApplication app(argc, argv);
    const TerminationSignals terminationSignals([] { ProcessGroups::killAll(); });
    UpgradeCheck check;
    check.start(QStringLiteral("com.example.app"), qEnvironmentVariableIntValue(boundVariable));
    // Blocks this thread, as some steps of the launcher do.
    const QString folder = qEnvironmentVariable(launcherVariable);
    publisherFunc::startPopen(
        QStringLiteral("sleep 60 & echo $! > %1/command.tmp && mv %1/command.tmp %1/command; wait")
            .arg(publisherFunc::shellQuote(folder)),
        QStringLiteral("r"));
    return app.exec();
}

} // namespace

class TestUpgradeCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void answersFromTheUpgradableList_data();
    void answersFromTheUpgradableList();
    void waitHandlesEventsAndEndsAtItsBound();
    void destructionKillsTheCheck();
    void endsWithTheLauncher_data();
    void endsWithTheLauncher();

private:
    qint64 sleeperPid(const QString &name = QStringLiteral("sleeper"));

    QTemporaryDir m_dir;
};

void TestUpgradeCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile apt(m_dir.filePath(QStringLiteral("apt")));
    QVERIFY(apt.open(QIODevice::WriteOnly));
    apt.write(fakeApt);
    apt.close();
    QVERIFY(apt.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + qgetenv("PATH"));
}

void TestUpgradeCheck::init()
{
    QFile::remove(m_dir.filePath(QStringLiteral("hang")));
    QFile::remove(m_dir.filePath(QStringLiteral("sleeper")));
    QFile::remove(m_dir.filePath(QStringLiteral("command")));
}

void TestUpgradeCheck::answersFromTheUpgradableList_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QByteArray>("upgradable");
    QTest::addColumn<bool>("available");

    const QByteArray line = "com.example.app/stable 9.9.9 arm64 [upgradable from: 1.0.0]\n";
    QTest::newRow("listed") << "com.example.app" << line << true;
    QTest::newRow("part of a listed name") << "example" << line << true;
    QTest::newRow("another package") << "org.other.app" << line << false;
    QTest::newRow("empty list") << "com.example.app" << QByteArray() << false;
    QTest::newRow("dot taken literally") << "com.example.ap." << line << false;
    QTest::newRow("quote in the name") << "it's" << QByteArray("it's/stable 2 arm64\n") << true;
    QTest::newRow("shell words stay words")
        << "$(touch injected)" << QByteArray("$(touch injected)/stable\n") << true;
}

void TestUpgradeCheck::answersFromTheUpgradableList()
{
    QFETCH(QString, package);
    QFETCH(QByteArray, upgradable);
    QFETCH(bool, available);

    QFile list(m_dir.filePath(QStringLiteral("upgradable")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(upgradable);
    list.close();

    UpgradeCheck check;
    check.start(package);
    QCOMPARE(check.upgradeAvailable(30000), available);
    QVERIFY(check.isFinished());
    QVERIFY(!QFile::exists(QStringLiteral("injected")));
}

qint64 TestUpgradeCheck::sleeperPid(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!QTest::qWaitFor([&path] { return QFile::exists(path); }, 10000))
        return -1;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
}

void TestUpgradeCheck::waitHandlesEventsAndEndsAtItsBound()
{
    QFile(m_dir.filePath(QStringLiteral("hang"))).open(QIODevice::WriteOnly);
    UpgradeCheck check;
    QElapsedTimer clock;
    clock.start();
    check.start(QStringLiteral("com.example.app"));
    // Starting does not wait for the command.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    const qint64 sleeper = sleeperPid();
    QVERIFY(sleeper > 0);
    QVERIFY(!check.isFinished());

    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    clock.restart();
    QCOMPARE(check.upgradeAvailable(500), false);
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 490 && waited < 5000, qPrintable(QString::number(waited)));
    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("ticks: %1").arg(ticks)));
    // The command was given up with everything it started.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(sleeper), 5000);
    QVERIFY(check.isFinished());
}

void TestUpgradeCheck::destructionKillsTheCheck()
{
    QFile(m_dir.filePath(QStringLiteral("hang"))).open(QIODevice::WriteOnly);
    auto check = std::make_unique<UpgradeCheck>();
    check->start(QStringLiteral("com.example.app"));
    const qint64 sleeper = sleeperPid();
    QVERIFY(sleeper > 0);
    QElapsedTimer clock;
    clock.start();
    check.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(sleeper), 5000);
}

void TestUpgradeCheck::endsWithTheLauncher_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("boundMs");

    QTest::newRow("SIGTERM") << int(SIGTERM) << 60000;
    QTest::newRow("SIGINT") << int(SIGINT) << 60000;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 60000;
    // Nothing of the launcher runs after this one: the check ends at its bound.
    QTest::newRow("SIGKILL") << int(SIGKILL) << 2000;
}

void TestUpgradeCheck::endsWithTheLauncher()
{
    QFETCH(int, signalNumber);
    QFETCH(int, boundMs);

    QFile(m_dir.filePath(QStringLiteral("hang"))).open(QIODevice::WriteOnly);
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(launcherVariable), m_dir.path());
    environment.insert(QString::fromLatin1(boundVariable), QString::number(boundMs));
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(QCoreApplication::applicationFilePath(), QStringList());
    // An emulated build cannot start a program of its own architecture
    // without the kernel's help, and a signal to process 0 would reach this
    // test's own group.
    if (!launcher.waitForStarted(5000) || launcher.processId() <= 0)
        QSKIP("this test program cannot start a copy of itself here");
    const qint64 check = sleeperPid();
    const qint64 command = sleeperPid(QStringLiteral("command"));
    QVERIFY(check > 0 && command > 0);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(launcher.processId()), signalNumber), 0);
    QVERIFY(launcher.waitForFinished(5000));
    // Ended as the signal ends a process.
    QCOMPARE(launcher.exitStatus(), QProcess::CrashExit);
    QCOMPARE(launcher.exitCode(), signalNumber);

    if (signalNumber == SIGKILL) {
        QTRY_VERIFY_WITH_TIMEOUT(processGone(check), boundMs + 3000);
        QVERIFY2(clock.elapsed() >= boundMs - 500, qPrintable(QString::number(clock.elapsed())));
        // The launcher's shell commands have no such bound.
        ::kill(pid_t(command), SIGKILL);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(processGone(check) && processGone(command), 2000);
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(launcherVariable))
        return runAsLauncher(argc, argv);
    QCoreApplication app(argc, argv);
    TestUpgradeCheck test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_upgradecheck.moc"
