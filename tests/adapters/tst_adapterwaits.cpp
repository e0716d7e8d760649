// SPDX-License-Identifier: MIT
// The adapters' start-up waits, measured against the simulated environment
// with shortened times: the wait after bringing the environment up (10 s for
// 2.0 and 2.1, 25 s for 1.0 in a real one), 1.0's coming-up time (10 s) and
// 2.1's readiness limit (30 s). The end-to-end tests wait the real times.
#include "apklaunvandu_1_0.h"
#include "apklaunvandu_2_0.h"
#include "apklaunvandu_2_1.h"
#include "busydialog.h"
#include "simfixture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace ApkLauncherSpace;

// Registering the type lets QTest::addColumn and QFETCH carry VanduVersion as a column of the test
// data.
Q_DECLARE_METATYPE(ApkLauncherSpace::VanduVersion)
Q_DECLARE_METATYPE(ApkLauncherSpace::EnvironmentWaits)

namespace {
using Knobs = QMap<QString, QString>;
// This is the one status line the rows expect. It is compared with the recorded statuses and with
// the dialog's title.
const QString kStarting = QStringLiteral("Starting the Android environment...");

// The rows take their expected waits from here, and startupWait hands the same values to the
// adapter, so the two stay in step. For example, hostStartupMs 1000 is the waitMs of the 2.0 and
// 2.1 start-up rows, unitStartupMs 2000 that of the 1.0 rows, and readyTimeoutMs 2000 that of the
// 2.1 readiness rows.
EnvironmentWaits shortWaits()
{
    EnvironmentWaits waits;
    waits.hostStartupMs = 1000;
    waits.unitStartupMs = 2000;
    waits.unitComingUpSeconds = 1;
    waits.readyTimeoutMs = 2000;
    return waits;
}

// Live processes whose command line holds the text.
QStringList processesRunning(const QByteArray &text)
{
    QStringList found;
    // This lists every directory under /proc, including non-process entries that the digit check
    // below drops.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process that ends between the listing and the open fails to open and is skipped rather
        // than failing the test.
        if (!pid.at(0).isDigit() || !cmdline.open(QIODevice::ReadOnly) ||
            !stat.open(QIODevice::ReadOnly))
            continue;
        // /proc/<pid>/stat reads "pid (comm) S ...", so the first letter after the closing
        // parenthesis is the state. If there is no parenthesis, value(1) is empty and the process
        // still counts.
        const QByteArray state = stat.readAll().split(')').value(1).trimmed().left(1);
        // A zombie ("Z") has already ended, so it is not reported as live.
        if (cmdline.readAll().contains(text) && state != "Z")
            found << pid;
    }
    return found;
}
} // namespace

class TestAdapterWaits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startupWait_data();
    void startupWait();

private:
    // This folder holds the settings file that each row rewrites.
    QTemporaryDir m_dir;
    // The launch-service proxy is opened once and shared by every row's adapter.
    QScopedPointer<LaunchServiceProxy> m_service;
};

void TestAdapterWaits::initTestCase()
{
    // Without the sandbox's state variable there is no simulated environment to run against, so
    // the whole test stops here.
    QVERIFY2(qEnvironmentVariableIsSet("SIM_STATE"), "run inside sim/run-sandbox");
    QVERIFY(m_dir.isValid());
    m_service.reset(openLaunchService());
    // On failure the service's own error text is shown, before any row builds an adapter on a dead
    // proxy.
    QVERIFY2(m_service->isValid(), qPrintable(m_service->lastError().message()));
}

void TestAdapterWaits::startupWait_data()
{
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("retitled");
    QTest::addColumn<bool>("unitStarted");
    QTest::addColumn<bool>("probed");
    // waitMs is the least time checkPreconditions may take; startupWait allows up to waitMs + 2500
    // ms.
    QTest::addColumn<int>("waitMs");

    const EnvironmentWaits waits = shortWaits();
    const int host = int(waits.hostStartupMs);
    const int unit = int(waits.unitStartupMs);
    const auto v10 = VanduVersion::Vandu_1_0;
    const auto v20 = VanduVersion::Vandu_2_0;
    const auto v21 = VanduVersion::Vandu_2_1;
    // Brought up at once, so that it is up when the wait ends.
    QTest::newRow("2.0-brought-up") << v20 << Knobs{{"ENV_UP", "0"}, {"ENV_START_DELAY", "0"}}
                                    << true << true << false << false << host;
    // The environment cannot start here, so the check reports the starting status and still fails
    // only after the whole host wait.
    QTest::newRow("2.0-never-up") << v20 << Knobs{{"ENV_UP", "0"}, {"ENV_CAN_START", "0"}} << false
                                  << true << false << false << host;
    QTest::newRow("2.1-host-not-found")
        << v21 << Knobs{{"GENERATION", "2.1"}, {"ENV_UP", "0"}, {"ENV_CAN_START", "0"}} << false
        << true << false << false << host;
    // This row gets no retitling, but the probe runs and the check gives up after readyTimeoutMs.
    QTest::newRow("2.1-never-ready") << v21 << Knobs{{"GENERATION", "2.1"}, {"CHECKREADY", "never"}}
                                     << false << false << false << true << waits.readyTimeoutMs;
    QTest::newRow("2.1-probe-hangs") << v21 << Knobs{{"GENERATION", "2.1"}, {"HANG", "checkready"}}
                                     << false << false << false << true << waits.readyTimeoutMs;
    // Active since the row began: coming up, and ready after the wait.
    QTest::newRow("1.0-coming-up") << v10 << Knobs{{"GENERATION", "1.0"}, {"ACTIVE_TIME", "now"}}
                                   << true << true << false << false << unit;
    // An inactive 1.0 unit is started with systemctl and is ready after the unit wait.
    QTest::newRow("1.0-inactive-started")
        << v10 << Knobs{{"GENERATION", "1.0"}, {"ENV_UP", "0"}, {"ENV_START_DELAY", "0"}} << true
        << true << true << false << unit;
    // The start command is still issued, yet the check fails after the unit wait.
    QTest::newRow("1.0-never-up") << v10
                                  << Knobs{{"GENERATION", "1.0"},
                                           {"ENV_UP", "0"},
                                           {"ENV_CAN_START", "0"}}
                                  << false << true << true << false << unit;
}

void TestAdapterWaits::startupWait()
{
    QFETCH(VanduVersion, version);
    QFETCH(Knobs, knobs);
    QFETCH(bool, ready);
    QFETCH(bool, retitled);
    QFETCH(bool, unitStarted);
    QFETCH(bool, probed);
    QFETCH(int, waitMs);

    // "now" is replaced by the current wall-clock time, so the row sees an environment that has
    // just become active.
    if (knobs.value("ACTIVE_TIME") == "now")
        knobs.insert("ACTIVE_TIME", QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
    // Each row starts from its own knobs, with no simulated state left over from the previous row.
    Sim::reset(knobs);
    const QString settings = m_dir.filePath("android_app.json");
    QVERIFY(writeSettings(settings, {{"androidScript", "/usr/bin/vandu-android-script"},
                                     {"service", "vandu-container.service"}}));
    AdapterUnderTest adapter(*m_service, version, settings);
    // These waits must be set before the check; otherwise the adapter's own waits apply and the
    // elapsed bounds fail.
    adapter.launcher->setWaits(shortWaits());
    // Shown, as the launch sequence shows the busy dialog before the check.
    BusyDialog dialog{QIcon()};
    dialog.setTitle("Busy");
    const int width = dialog.width();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The spinner's first frame gives the dialog its height; a status line
    // then changes its width alone.
    const auto *spinner = dialog.findChild<QLabel *>("spinnerLabel");
    QVERIFY(spinner);
    // QTRY_VERIFY polls until the spinner has a frame. The 50 ms wait then processes pending
    // layout events before the height is sampled.
    QTRY_VERIFY(!spinner->pixmap(Qt::ReturnByValue).isNull());
    QTest::qWait(50);
    const int height = dialog.height();

    // Rendered as the launch sequence renders the adapter's status lines.
    QStringList statuses;
    // Each status is both recorded and rendered, so the test checks the list as well as its effect
    // on the dialog.
    adapter.launcher->setStatusReport([&statuses, &dialog](const QString &status) {
        statuses << status;
        dialog.showStatus(status);
    });

    QElapsedTimer clock;
    clock.start();
    // checkPreconditions blocks, so the clock measures the whole wait. For example, 1.0-coming-up
    // must take 2000 to 4499 ms.
    QCOMPARE(adapter.launcher->checkPreconditions(), ready);
    const qint64 elapsed = clock.elapsed();
    qInfo("checkPreconditions returned %s after %lld ms (wait %d ms)", ready ? "true" : "false",
          elapsed, waitMs);
    QVERIFY2(elapsed >= waitMs && elapsed < waitMs + 2500, qPrintable(QString::number(elapsed)));
    // errorCode is shared state that the check sets: Normal when ready, PreconditionsError
    // otherwise.
    QCOMPARE(errorCode, code(ready ? ErrorCode::Normal : ErrorCode::PreconditionsError));

    QCOMPARE(statuses, retitled ? QStringList{kStarting} : QStringList());
    QCOMPARE(dialog.title() == kStarting, retitled);
    QCOMPARE(dialog.width(), retitled ? width + 50 : width);
    // The height must not change with the status line; only the width may.
    QCOMPARE(dialog.height(), height);
    QVERIFY(dialog.isVisible());

    const QList<QStringList> systemctl = Sim::calls("systemctl");
    // Only the 1.0 rows whose unit is not active expect this exact user-unit start command.
    QCOMPARE(systemctl.contains({"systemctl", "start", "--user", "vandu-container.service"}),
             unitStarted);
    // Any call recorded for "Vandu" means the readiness probe ran; only the two 2.1 readiness rows
    // expect one.
    QCOMPARE(!Sim::calls("Vandu").isEmpty(), probed);
    // Nothing the check started outlives it.
    QCOMPARE(processesRunning("checkready"), QStringList());
}

QTEST_MAIN(TestAdapterWaits)
#include "tst_adapterwaits.moc"
