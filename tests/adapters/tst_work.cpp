// SPDX-License-Identifier: MIT
// Work in this process against the simulated environment: its construction
// with and without the launch service, the request queue, and the launch
// sequence of each generation with its dialogs, reports and log lines. The
// error log's boxes are recorded instead of shown; the shortcut question is
// answered by clicking its button.
#include "busydialog.h"
#include "corveldialog.h"
#include "errorlog.h"
#include "launcherenums.h"
#include "simfixture.h"
#include "work.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace ApkLauncherSpace;

namespace {

using Knobs = QMap<QString, QString>;

const QString kPackage = QStringLiteral("com.example.app");
const QString kStartCommand = QStringLiteral("android-start -u Vandu com.example.app");
const QString kBusy = QStringLiteral("Starting the program");
const QString kStarting = QStringLiteral("Starting the Android environment...");
const QString kQuestion = QStringLiteral("Do you want to create a desktop shortcut?");
// These descriptions are matched verbatim against both the recorded boxes and the log.
const QString kDbusError = QStringLiteral("Dbus service error");
const QString kVersionError = QStringLiteral("Failed to get the version of Android environment");
const QString kInvalidName = QStringLiteral("Invalid package name");
const QString kLauncherError = QStringLiteral("Failed to create apklauncher");
const QString kEnvironmentError =
    QStringLiteral("Errors occurred in the Android environment, please restart your computer");
const QString kStartError = QStringLiteral("Failed to start the app");

// Keys in extra override equal keys in base. For example, with({PROMPT_BOX: False}, {PROMPT_BOX:
// True}) yields True. The base is taken by value, so the caller's map is untouched.
Knobs with(Knobs base, const Knobs &extra)
{
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// repeated(2, "x") gives ["x", "x"], and repeated(0, ...) gives an empty list, as rows with no
// refusals need.
QStringList repeated(int times, const QString &text)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list << text;
    return list;
}

// Every wait is 1 s here, so the launch rows whose environment never comes up or never gets ready
// fail quickly.
EnvironmentWaits shortWaits()
{
    EnvironmentWaits waits;
    waits.hostStartupMs = 1000;
    waits.unitStartupMs = 1000;
    waits.unitComingUpSeconds = 1;
    waits.readyTimeoutMs = 1000;
    return waits;
}

// The shown dialog of the given kind, busy dialogs apart from the others.
template <typename Dialog> Dialog *shownDialog(bool busy)
{
    // This returns the first visible match in topLevelWidgets order. When busy is false,
    // BusyDialogs are skipped, so a search for another dialog type cannot return a busy dialog
    // that also converts to that type.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<Dialog *>(widget);
        if (dialog && dialog->isVisible() &&
            (qobject_cast<BusyDialog *>(widget) != nullptr) == busy)
            return dialog;
    }
    return nullptr;
}

QString shownBusyTitle()
{
    const BusyDialog *busy = shownDialog<BusyDialog>(true);
    // With no busy dialog shown this is empty, which is why several expected boxes end in " | ".
    return busy ? busy->title() : QString();
}

QString logPath()
{
    return QLatin1String(Paths::logFile);
}

qint64 logSize()
{
    return QFileInfo(logPath()).size();
}

// The log's lines after the given size, each as "error name: description".
QStringList logSince(qint64 offset)
{
    QFile log(logPath());
    if (!log.exists())
        return {};
    // If the file cannot be opened or the offset lies past its end, a single marker line is
    // returned so that the comparison fails visibly.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return {QStringLiteral("log unreadable")};
    // Only the error name and the description are kept. For example, "error: ArgumentsError
    // errorCode: 3 callfunc: f line:12 errorDes: Invalid package name" becomes "ArgumentsError:
    // Invalid package name".
    static const QRegularExpression entry(QStringLiteral(
        R"(error: (\S+)\s+errorCode: \d+\s+callfunc: .*\s+line:\d+\s+errorDes: (.*)$)"));
    QStringList lines;
    const QList<QByteArray> raw = log.readAll().split('\n');
    for (const QByteArray &bytes : raw) {
        if (bytes.isEmpty())
            continue;
        const QRegularExpressionMatch match = entry.match(QString::fromLocal8Bit(bytes));
        // A line that does not match is kept with a "malformed: " prefix, so an unexpected format
        // shows up in the comparison.
        lines << (match.hasMatch() ? match.captured(1) + QStringLiteral(": ") + match.captured(2)
                                   : QStringLiteral("malformed: ") + QString::fromLocal8Bit(bytes));
    }
    return lines;
}

QString logged(ErrorCode error, const QString &description)
{
    // This builds the same shape that logSince produces, from the enum's name.
    return Qt_enumToString(error) + QStringLiteral(": ") + description;
}

QString desktopShortcut()
{
    // The path is resolved after initTestCase redirects HOME, so it lies under the test's folder.
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/') +
           kPackage + QStringLiteral(".desktop");
}

bool quitAsked()
{
    const QStringList lines = Sim::journalLines();
    for (const QString &line : lines) {
        // Journal entries are tab-separated with the call's name in the second field. Any entry
        // named quit counts.
        if (line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("quit"))
            return true;
    }
    return false;
}

} // namespace

class TestWork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void construction_data();
    void construction();
    void queue_data();
    void queue();
    void launchSequence_data();
    void launchSequence();
    void firstBusyDialog_data();
    void firstBusyDialog();

private:
    void reset(const Knobs &knobs);
    void stopLaunchService();

    QTemporaryDir m_dir;
    // The launch service started once the sandbox's own has gone.
    ReplacementService m_ownService;
    // Each box as "description | title of the busy dialog shown meanwhile".
    QStringList m_boxes;
    // A busy dialog watched by a case, and whether a box came while it was shown.
    QPointer<BusyDialog> m_watchedBusy;
    // The message-box reporter sets this at each box; reset clears it.
    bool m_watchedShownAtBox = false;
    // This is the log size at reset, so logSince sees only the current case's lines.
    qint64 m_logStart = 0;
};

void TestWork::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("SIM_STATE"), "run inside sim/run-sandbox");
    QVERIFY(m_dir.isValid());
    // The desktop shortcut and the user's own state land in the test's folder.
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    // Every box is recorded instead of shown, as "description | busy title". The reporter also
    // notes whether the busy dialog shown at that moment is the watched one.
    setMessageBoxReporter([this](const QString &description) {
        const BusyDialog *shown = shownDialog<BusyDialog>(true);
        m_watchedShownAtBox = shown && shown == m_watchedBusy;
        m_boxes << description + QStringLiteral(" | ") + shownBusyTitle();
    });
}

void TestWork::init()
{
    // A case may have stopped the service.
    QVERIFY(m_ownService.ensureRunning());
}

void TestWork::cleanupTestCase()
{
    // The reporter captures this object, so it is removed before teardown.
    setMessageBoxReporter(nullptr);
    QVERIFY(m_ownService.stop());
}

void TestWork::reset(const Knobs &knobs)
{
    // PROMPT_BOX False is each case's default; a row's knobs can override it through with().
    Sim::reset(with(Knobs{{"PROMPT_BOX", "False"}}, knobs));
    // The shortcut is removed so that the existence check in launchSequence reflects only this
    // case.
    QFile::remove(desktopShortcut());
    m_boxes.clear();
    m_watchedBusy.clear();
    m_watchedShownAtBox = false;
    m_logStart = logSize();
    // errorCode is global and would otherwise carry over from the previous case.
    errorCode = code(ErrorCode::Normal);
}

// The service leaves the bus on its next call, as a crashed one would.
void TestWork::stopLaunchService()
{
    // The service is set to exit after its next call, which is the quit() below. The loop then
    // waits up to 5 s for its name to leave the system bus.
    const int served = Sim::simctl({"get", "service_calls"}).trimmed().toInt();
    Sim::simctl({"set", "SERVICE_EXIT_AFTER", QString::number(served + 1)});
    const QScopedPointer<LaunchServiceProxy> service(openLaunchService());
    service->quit().waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::systemBus().interface()->isServiceRegistered(
                                 QLatin1String(Paths::launchServiceName)),
                             5000);
}

void TestWork::construction_data()
{
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<bool>("serviceGone");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("log");

    // A status of 0 means the construction succeeded.
    QTest::newRow("ready") << Knobs{} << false << 0 << QStringList() << QStringList();
    QTest::newRow("service absent")
        << Knobs{} << true << code(ErrorCode::DBusServiceError) << QStringList{kDbusError + " | "}
        << QStringList{logged(ErrorCode::DBusServiceError, kDbusError)};
    QTest::newRow("unknown version")
        << Knobs{{"VERSION_JSON", R"({"Version": "Vandu_9"})"}} << false
        << code(ErrorCode::VanduVersionError) << QStringList{kVersionError + " | "}
        << QStringList{logged(ErrorCode::VanduVersionError, kVersionError)};
}

void TestWork::construction()
{
    QFETCH(Knobs, knobs);
    QFETCH(bool, serviceGone);
    QFETCH(int, status);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, log);

    reset(knobs);
    if (serviceGone)
        stopLaunchService();
    // This journal size is compared at the end when the service is gone: nothing new may be
    // recorded.
    const int journalStart = Sim::journalLines().size();
    {
        // The braces end the Work before the journal is checked, so anything its destruction sends
        // to the service has been recorded.
        Work work{QString()};
        // Still here: a failed construction reports and leaves the exit to main.
        QCOMPARE(work.startFailure(), status);
        QCOMPARE(errorCode, status);
        QCOMPARE(m_boxes, boxes);
        QCOMPARE(logSince(m_logStart), log);
        QVERIFY(!work.readyWork());
        // A Work that could not start takes no request: it has no service to
        // run one against.
        work.getArgv(kPackage + "####" + kStartCommand);
        // A request is taken only when the construction succeeded, that is when status is 0.
        QCOMPARE(work.readyWork(), status == 0);
    }
    // Only a launcher that started says goodbye to the service.
    if (!serviceGone)
        QCOMPARE(quitAsked(), status == 0);
    else
        QCOMPARE(Sim::journalLines().size(), journalStart);
}

void TestWork::queue_data()
{
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<int>("refusals");

    // Fields are split on "####". When the third field is "showBox", the package doubles as the
    // Android package, so "org.other-app####other-start####showBox" queues
    // "org.other-app|other-start|org.other-app", and a fourth field, when given, is checked as the
    // Android package instead.
    const QString valid = kPackage + "####" + kStartCommand;
    QTest::newRow("in order") << QStringList{valid, "org.other-app####other-start####showBox",
                                             "third.app####third start####com.Third.android_app"}
                              << QStringList{kPackage + "|" + kStartCommand + "|",
                                             "org.other-app|other-start|org.other-app",
                                             "third.app|third start|com.Third.android_app"}
                              << 0;
    // "Com.Example" is refused, probably for its capital letter; the valid requests around it
    // still queue in order.
    QTest::newRow("invalid package between valid ones")
        << QStringList{valid, "Com.Example####start", "other.app####start2"}
        << QStringList{kPackage + "|" + kStartCommand + "|", "other.app|start2|"} << 1;
    QTest::newRow("invalid android package")
        << QStringList{kPackage + "####start####1bad.name"} << QStringList() << 1;
    QTest::newRow("marked with invalid android package")
        << QStringList{kPackage + "####start####showBox####com..app"} << QStringList() << 1;
    // A lone field is neither queued nor refused.
    QTest::newRow("one field only") << QStringList{kPackage} << QStringList() << 0;
}

void TestWork::queue()
{
    QFETCH(QStringList, requests);
    QFETCH(QStringList, queued);
    QFETCH(int, refusals);

    reset({});
    Work work{QString()};
    QCOMPARE(work.startFailure(), 0);
    // The refusal is reported from the event loop, and keeps the outcome of
    // the request in progress.
    errorCode = code(ErrorCode::ApkInstallError);
    for (const QString &request : requests)
        work.getArgv(request);
    // QTRY waits until the expected count is reached, and the extra 100 ms lets any surplus box
    // arrive before the comparison.
    QTRY_COMPARE(m_boxes.size(), refusals);
    QTest::qWait(100);
    QCOMPARE(m_boxes, repeated(refusals, kInvalidName + " | "));
    QCOMPARE(logSince(m_logStart),
             repeated(refusals, logged(ErrorCode::ArgumentsError, kInvalidName)));
    QCOMPARE(errorCode, code(ErrorCode::ApkInstallError));

    QStringList taken;
    QCOMPARE(work.readyWork(), !queued.isEmpty());
    QString package, startCommand, androidPackage;
    // getWork returns requests in the order they were given and empties the queue.
    while (work.getWork(&package, &startCommand, &androidPackage))
        taken << package + "|" + startCommand + "|" + androidPackage;
    QCOMPARE(taken, queued);
    QVERIFY(!work.readyWork());
    // Nothing queued: nothing runs, nothing is logged.
    const qint64 before = logSize();
    // With the queue empty, doWork must neither log nor call any simulated command.
    work.doWork();
    QCOMPARE(logSize(), before);
    QVERIFY(Sim::calls().isEmpty());
}

void TestWork::launchSequence_data()
{
    QTest::addColumn<Knobs>("knobs");
    // The shortcut question's button to click; -1: no question expected.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("log");

    // Every request logs a Normal begin line; its end line carries the request's outcome, as in
    // the "start fails" row.
    const QString begin = logged(ErrorCode::Normal, kPackage + "  begin");
    const QString end = logged(ErrorCode::Normal, kPackage + "  end");
    // In fresh nothing is installed, and those rows expect the shortcut question; in current the
    // package is already installed, and those rows expect none.
    const Knobs fresh{{"INSTALLED", ""}, {"DESKTOP_ENTRY", "present"}};
    const Knobs current{{"INSTALLED", kPackage}, {"APK_FILES", ""}};
    // Each generation gets both rows, six in all.
    for (const QString &generation : QStringList{"2.0", "2.1", "1.0"}) {
        const Knobs base{{"GENERATION", generation}};
        QTest::addRow("%s installed, shortcut created", qPrintable(generation))
            << with(base, fresh) << 0 << code(ErrorCode::Normal) << true << QStringList()
            << QStringList{begin, end};
        QTest::addRow("%s current copy", qPrintable(generation))
            << with(base, current) << -1 << code(ErrorCode::Normal) << true << QStringList()
            << QStringList{begin, end};
    }
    // Answer 1 clicks the second button: the launch still succeeds, but no shortcut is made.
    QTest::newRow("2.0 installed, shortcut refused")
        << fresh << 1 << code(ErrorCode::Normal) << true << QStringList()
        << QStringList{begin, end};
    // The box arrives while the busy dialog is titled with the starting status.
    QTest::newRow("environment never comes up")
        << with(current, {{"ENV_UP", "0"}, {"ENV_CAN_START", "0"}}) << -1
        << code(ErrorCode::PreconditionsError) << false
        << QStringList{kEnvironmentError + " | " + kStarting}
        << QStringList{begin, logged(ErrorCode::PreconditionsError, kEnvironmentError)};
    // 2.1 fails while the busy dialog still shows its original title.
    QTest::newRow("2.1 never ready")
        << with(current, {{"GENERATION", "2.1"}, {"CHECKREADY", "never"}}) << -1
        << code(ErrorCode::PreconditionsError) << false
        << QStringList{kEnvironmentError + " | " + kBusy}
        << QStringList{begin, logged(ErrorCode::PreconditionsError, kEnvironmentError)};
    // android-start is still called here, so started is true although the start fails.
    QTest::newRow("start fails") << with(current, {{"START", "fail"}}) << -1
                                 << code(ErrorCode::ApkStartErro) << true
                                 << QStringList{kStartError + " | " + kBusy}
                                 << QStringList{
                                        begin, logged(ErrorCode::ApkStartErro, kStartError),
                                        logged(ErrorCode::ApkStartErro, kPackage + "  end")};
    // Before any busy dialog.
    QTest::newRow("environment user missing")
        << with(current, {{"UNIT_FILE", "nouser"}}) << -1 << code(ErrorCode::VanduVersionError)
        << false << QStringList{kLauncherError + " | "}
        << QStringList{begin, logged(ErrorCode::VanduVersionError, kLauncherError)};
}

void TestWork::launchSequence()
{
    QFETCH(Knobs, knobs);
    QFETCH(int, answer);
    QFETCH(int, error);
    QFETCH(bool, started);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, log);

    reset(knobs);
    Work work{kPackage + "####" + kStartCommand};
    QCOMPARE(work.startFailure(), 0);
    // The short waits must be set before doWork so that the failing-environment rows end quickly.
    work.setEnvironmentWaits(shortWaits());
    QVERIFY(work.readyWork());

    // The question is modal: it is answered from the event loop it runs.
    QStringList questions;
    QTimer answering;
    answering.setInterval(20);
    // Every 20 ms the timer looks for the question and records its title together with the busy
    // title shown at that moment. An answer that is missing or out of range rejects the dialog, so
    // an unexpected question cannot block doWork.
    connect(&answering, &QTimer::timeout, this, [&questions, answer] {
        CorvelDialog *dialog = shownDialog<CorvelDialog>(false);
        if (!dialog)
            return;
        questions << dialog->title() + " | " + shownBusyTitle();
        const auto buttons = dialog->findChildren<QPushButton *>();
        if (answer >= 0 && answer < buttons.size())
            buttons.at(answer)->click();
        else
            dialog->reject();
    });
    answering.start();
    QElapsedTimer clock;
    clock.start();
    work.doWork();
    answering.stop();
    qInfo("doWork took %lld ms", clock.elapsed());

    QCOMPARE(errorCode, error);
    QCOMPARE(m_boxes, boxes);
    QCOMPARE(questions, answer >= 0 ? QStringList{kQuestion + " | "} : QStringList());
    // Only a click on the first button may leave a shortcut.
    QCOMPARE(QFileInfo::exists(desktopShortcut()), answer == 0);
    QCOMPARE(logSince(m_logStart), log);
    QVERIFY(!work.readyWork());
    QList<QStringList> starts;
    if (started)
        starts << QStringList{"android-start", "-u", "Vandu", kPackage};
    QCOMPARE(Sim::calls("android-start"), starts);
    if (answer >= 0)
        QVERIFY(Sim::simctl({"installed"}).split('\n').contains(kPackage));
    // The request's busy dialog is gone with it.
    QTRY_COMPARE(shownBusyTitle(), QString());
}

void TestWork::firstBusyDialog_data()
{
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<QString>("package");
    // Whether the busy dialog shown at the report is the one shown first.
    QTest::addColumn<bool>("takenOver");
    QTest::addColumn<QString>("box");

    // START fails, so every row ends in a box, and the box's busy title shows which dialog was up
    // when it came.
    const Knobs current{{"INSTALLED", kPackage}, {"APK_FILES", ""}, {"START", "fail"}};
    QTest::newRow("taken over by its request")
        << current << kPackage << true << kStartError + " | " + kBusy;
    QTest::newRow("another package's request")
        << current << "other.app" << false << kStartError + " | " + kBusy;
    QTest::newRow("closed by a report before the request's own")
        << with(current, {{"UNIT_FILE", "nouser"}}) << kPackage << false << kLauncherError + " | ";
}

void TestWork::firstBusyDialog()
{
    QFETCH(Knobs, knobs);
    QFETCH(QString, package);
    QFETCH(bool, takenOver);
    QFETCH(QString, box);

    reset(knobs);
    Work work{QString()};
    // A busy dialog is shown for the given package before any request exists.
    work.showFirstBusyDialog(package);
    m_watchedBusy = shownDialog<BusyDialog>(true);
    QVERIFY(m_watchedBusy);
    QCOMPARE(m_watchedBusy->title(), kBusy);
    work.getArgv(kPackage + "####" + kStartCommand);
    work.doWork();

    QCOMPARE(m_boxes, QStringList{box});
    // This is true only when the first dialog itself was shown at the box, that is when its own
    // request took it over.
    QCOMPARE(m_watchedShownAtBox, takenOver);
    // Whichever dialog it was, none stays once the request ended.
    QVERIFY(m_watchedBusy.isNull() || !m_watchedBusy->isVisible());
    QCOMPARE(shownBusyTitle(), QString());
}

QTEST_MAIN(TestWork)
#include "tst_work.moc"
