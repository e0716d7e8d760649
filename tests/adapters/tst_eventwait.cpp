// SPDX-License-Identifier: MIT
// Waiting for work done elsewhere: results, event handling while waiting,
// time-outs, and the process route's reading of failed runs.
#include "eventwait.h"
#include "processes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace ApkLauncherSpace;

class TestEventWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsHandlingEventsWhileProgramRuns();
    void timesOut();
    void signalAfterTimeOutEndsLaterWait();
    void processRoute_data();
    void processRoute();

private:
    QTemporaryDir m_dir;
    QString m_script;
};

void TestEventWait::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Prints its arguments one per line between brackets, then acts on
    // the environment given to it through its first argument.
    m_script = m_dir.filePath(QStringLiteral("tool.sh"));
    QFile file(m_script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n"
               "for a in \"$@\"; do echo \"[$a]\"; done\n"
               "case \"$1\" in\n"
               "  exit3) exit 3 ;;\n"
               "  hang) sleep 30 ;;\n"
               "  crash) kill -SEGV $$ ;;\n"
               "  stdin) cat; echo eof ;;\n"
               "esac\n"
               "exit 0\n");
    file.close();
    // Owner-only execute permission is enough for runProcess to run the script directly by its
    // path.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestEventWait::keepsHandlingEventsWhileProgramRuns()
{
    // The timer fires every 10 ms. If events are handled during the 300 ms run, about 30 ticks
    // arrive, and at least 10 are required, so a wait that blocks the event loop fails.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    // The hanging run is killed at its 300 ms time-out, which gives exit code -1.
    QCOMPARE(runProcess(m_script + QStringLiteral(" hang"), 300).first, -1);
    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("ticks: %1").arg(ticks)));
}

void TestEventWait::timesOut()
{
    QTimer late;
    late.setSingleShot(true);
    // The wait is built before the timer starts, so no emission can come unseen. The 5000 ms timer
    // outlasts the 300 ms wait, which must therefore return false.
    EventWait fired(&late, &QTimer::timeout);
    late.start(5000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!fired.wait(300));
    const qint64 waited = clock.elapsed();
    // The wait may neither end early nor run on toward the timer.
    QVERIFY2(waited >= 300 && waited < 600, qPrintable(QString::number(waited)));
}

void TestEventWait::signalAfterTimeOutEndsLaterWait()
{
    QTimer late;
    late.setSingleShot(true);
    // Emitted only when the state holds: the first emission is not enough.
    int emissions = 0;
    // This connection is made before the EventWait exists, so it runs first on each timeout and
    // the count is current when the condition is asked.
    connect(&late, &QTimer::timeout, [&emissions] { ++emissions; });
    EventWait second(&late, &QTimer::timeout, [&emissions] { return emissions >= 2; });
    late.start(100);
    // The 50 ms wait ends before the 100 ms timer fires. The 200 ms wait spans the emission, but a
    // count of 1 fails the condition, so it also returns false.
    QVERIFY(!second.wait(50));
    QVERIFY(!second.wait(200));
    QCOMPARE(emissions, 1);
    // Restarting the timer gives the second emission, which makes the condition hold.
    late.start(100);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(second.wait(2000));
    // At least 90 ms must pass because the timer was started just before the wait; 10 ms of slack
    // allows for timer jitter.
    QVERIFY2(clock.elapsed() >= 90 && clock.elapsed() < 1000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(emissions, 2);
    // Once come, it stays come.
    QVERIFY(second.wait(0));
}

void TestEventWait::processRoute_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    // The leading space separates the arguments from the script path, and each argument comes back
    // as one bracketed line.
    QTest::newRow("exit code and output") << " exit3 b" << 5000 << 3 << "[exit3]\n[b]\n";
    QTest::newRow("two blanks give an empty argument") << "  x" << 5000 << 0 << "[]\n[x]\n";
    QTest::newRow("no shell: quotes and ; are literal")
        << " 'a;b' $(id)" << 5000 << 0 << "['a;b']\n[$(id)]\n";
    // The script sleeps 30 s, so only the kill at 300 ms can end this row in time.
    QTest::newRow("killed after its time-out: failed, partial output dropped")
        << " hang com.example.app" << 300 << -1 << "";
    QTest::newRow("crashed: failed") << " crash" << 5000 << -1 << "";
    QTest::newRow("cannot start: failed") << "/nonexistent/tool" << 5000 << -1 << "";
    // Input is closed at once, so cat ends and "eof" follows.
    QTest::newRow("input ends at once") << " stdin" << 5000 << 0 << "[stdin]\neof\n";
}

void TestEventWait::processRoute()
{
    QFETCH(QString, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(int, exitCode);
    QFETCH(QString, output);

    QElapsedTimer clock;
    clock.start();
    const QPair<int, QString> result = runProcess(m_script + arguments, timeoutMs);
    QCOMPARE(result.first, exitCode);
    QCOMPARE(result.second, output);
    // Every row must return well within its time-out plus 2 s, which proves the hang is killed
    // rather than waited out.
    QVERIFY(clock.elapsed() < timeoutMs + 2000);
}

QTEST_MAIN(TestEventWait)
#include "tst_eventwait.moc"
