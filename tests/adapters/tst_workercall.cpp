// SPDX-License-Identifier: MIT
// Worker calls: results, event handling while waiting, wake-up latency,
// time-outs, and the process route's reading of failed runs.
#include "workercall.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ApkLauncherSpace;
using Clock = std::chrono::steady_clock;

// Each slot is one test; initTestCase runs first and writes the helper script that every
// processRoute row runs.
class TestWorkerCall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void returnsResultAndKeepsHandlingEvents();
    void wakesCallerAtOnce();
    void timeOutStopsWorker();
    void lateFinishAfterTimeOutChangesNothing();
    void processRoute_data();
    void processRoute();

private:
    QTemporaryDir m_dir;
    // Full path of the helper script inside m_dir, set in initTestCase and valid for as long as
    // the test object lives.
    QString m_script;
};

void TestWorkerCall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Prints its arguments one per line between brackets, then acts on
    // the environment given to it through its first argument.
    m_script = m_dir.filePath(QStringLiteral("tool.sh"));
    QFile file(m_script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script echoes each argument as "[arg]" on its own line, so the expected outputs show
    // exactly how the command string was split; the first argument then picks exit code 3, a 30 s
    // sleep, death by SIGSEGV, or copying standard input before printing "eof".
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
    // Owner-only read, write and execute is enough for this process to run the script directly.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestWorkerCall::returnsResultAndKeepsHandlingEvents()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // With a 10 ms interval the 300 ms sleep below leaves room for about 30 ticks; asking for only
    // 10 allows for a loaded machine, but any tick at all needs the caller's event loop to run
    // during callOnWorker.
    timer.start(10);
    const auto mainThread = std::this_thread::get_id();
    // The lambda compares thread ids to show it ran off the calling thread, and returns 42 as a
    // value the caller must get back unchanged.
    const QPair<bool, int> result = callOnWorker<QPair<bool, int>>([mainThread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return qMakePair(std::this_thread::get_id() != mainThread, 42);
    });
    QVERIFY(result.first);
    QCOMPARE(result.second, 42);
    // The caller's timers ran while the worker slept.
    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("ticks: %1").arg(ticks)));
}

void TestWorkerCall::wakesCallerAtOnce()
{
    constexpr int calls = 50;
    std::vector<double> latenciesMs;
    for (int i = 0; i < calls; ++i) {
        // The worker stamps the time just before returning, so the difference taken after the call
        // covers only the hand-back to the caller.
        const Clock::time_point finishedAt = callOnWorker<Clock::time_point>([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return Clock::now();
        });
        latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - finishedAt).count());
    }
    std::sort(latenciesMs.begin(), latenciesMs.end());
    // With 50 sorted samples the median is element 25; judging by it rather than the maximum keeps
    // one slow scheduling from failing the test, while the maximum is still logged.
    const double median = latenciesMs[calls / 2];
    qInfo("worker done -> call returned: median %.3f ms, max %.3f ms over %d calls", median,
          latenciesMs.back(), calls);
    QVERIFY2(median < 5.0, qPrintable(QStringLiteral("median %1 ms").arg(median)));
}

void TestWorkerCall::timeOutStopsWorker()
{
    auto signal = WorkerSignal::create();
    // Shared ownership keeps the flag alive for the worker even if this test function returns
    // first.
    auto workerEnded = std::make_shared<std::atomic<bool>>(false);
    startWorker([signal, workerEnded] {
        // The worker polls every 20 ms, so once the time-out sets the stop flag it ends within
        // about one interval.
        while (!signal->isStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        workerEnded->store(true);
    });
    QElapsedTimer clock;
    clock.start();
    // wait returns false on time-out; the bounds below check that it neither returns early nor
    // lingers far past 300 ms, and the signal must be left stopped.
    QVERIFY(!signal->wait(300));
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 300 && waited < 600, qPrintable(QString::number(waited)));
    QVERIFY(signal->isStopped());
    QTRY_VERIFY_WITH_TIMEOUT(workerEnded->load(), 1000);
}

void TestWorkerCall::lateFinishAfterTimeOutChangesNothing()
{
    auto signal = WorkerSignal::create();
    // A 50 ms wait with no worker at all times out, putting this signal in the given-up state
    // before anyone finishes it.
    QVERIFY(!signal->wait(50));
    // The worker reports after its caller has given up: the wake-up finds
    // no loop and must not end the next, unrelated wait.
    startWorker([signal] { signal->finish(); });
    QTRY_VERIFY(signal->isFinished());
    auto next = WorkerSignal::create();
    startWorker([next] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        next->finish();
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(next->wait());
    // The worker sleeps 200 ms; requiring at least 190 ms (10 ms slack for clock granularity)
    // shows the stale finish above did not end this wait early.
    QVERIFY2(clock.elapsed() >= 190, qPrintable(QString::number(clock.elapsed())));
}

void TestWorkerCall::processRoute_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    // Each arguments string is appended to the script path, hence the leading blank that separates
    // them.
    QTest::newRow("exit code and output") << " exit3 b" << 5000 << 3 << "[exit3]\n[b]\n";
    // Two blanks after the path enclose an empty argument, echoed as "[]".
    QTest::newRow("two blanks give an empty argument") << "  x" << 5000 << 0 << "[]\n[x]\n";
    QTest::newRow("no shell: quotes and ; are literal")
        << " 'a;b' $(id)" << 5000 << 0 << "['a;b']\n[$(id)]\n";
    // With a 300 ms limit the script's 30 s sleep is cut short, so the run reports -1 and none of
    // the lines it had already printed.
    QTest::newRow("killed after its time-out: failed, partial output dropped")
        << " hang com.example.app" << 300 << -1 << "";
    QTest::newRow("crashed: failed") << " crash" << 5000 << -1 << "";
    // The script's cat gets end of input at once, so "eof" follows without any input being sent.
    QTest::newRow("input ends at once") << " stdin" << 5000 << 0 << "[stdin]\neof\n";
}

void TestWorkerCall::processRoute()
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
    // The upper bound shows a killed run ends near its limit, not after the script's 30 s sleep.
    QVERIFY(clock.elapsed() < timeoutMs + 2000);
}

QTEST_MAIN(TestWorkerCall)
#include "tst_workercall.moc"
