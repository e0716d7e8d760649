// SPDX-License-Identifier: MIT
// Real starts racing each other: many at once, starts aimed at the running
// instance's last moments, and a start after the running instance was killed.
// Each case elects in a runtime folder of its own.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the peer program as real competing starts, each sandbox in a private runtime folder, and
// judges the outcome from the lines the starts append to one shared result file: exactly one
// instance may run at a time, and each request must be served exactly once. Sandbox owns that
// folder, the environment every start receives and every process it launched, and it kills any
// leftovers before the folder goes away. initTestCase measures a start's time to election, which
// startsAtTheLastMoments subtracts to aim its second start. checkSessions is the common judge.
// LastLookMs is the delay each first start is given before its last look.
constexpr int LastLookMs = 50;

// The peer waits 100 ms after each request before it looks at its queue again.
constexpr int BetweenRequestsMs = 100;

// Runs a nested event loop instead of sleeping, so queued events such as QProcess output keep
// being handled during the wait. Qt::PreciseTimer keeps the delay close to the requested
// milliseconds, which the aimed starts depend on.
void waitPrecisely(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

class Sandbox
{
public:
    Sandbox()
    {
        // Owner-only access, as expected of an XDG_RUNTIME_DIR, so the peer accepts the folder as
        // its runtime directory.
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        // Pointing XDG_RUNTIME_DIR at this sandbox's own folder keeps the elections of different
        // cases and rounds apart.
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    bool isValid() const { return m_runtime.isValid(); }
    QString runtime() const { return m_runtime.path(); }
    QString resultPath() const { return m_runtime.filePath(QStringLiteral("result.txt")); }

    // Launches asynchronously with the arguments result file, request, run time and last-look
    // time. m_starts owns the QProcess, so the returned pointer stays valid until the Sandbox is
    // destroyed. Callers wait on its output or its end.
    QProcess *start(const QString &request, int runMs, int lastLookMs)
    {
        m_starts.push_back(std::make_unique<QProcess>());
        QProcess *process = m_starts.back().get();
        process->setProcessEnvironment(m_environment);
        process->start(QStringLiteral(PEER_PROGRAM), {resultPath(), request, QString::number(runMs),
                                                      QString::number(lastLookMs)});
        return process;
    }

    // Many starts released at the same moment: each, loaded, waits for its
    // byte on a shared pipe, and all bytes go in one write.
    QList<pid_t> startTogether(const QStringList &requests, int runMs, int lastLookMs)
    {
        // SINGLEINSTANCE_PEER_GATE makes each start wait for its byte on standard input. The
        // encoded strings are kept in `variables` so the raw envp pointers stay valid until every
        // spawn is done.
        QProcessEnvironment gated = m_environment;
        gated.insert(QStringLiteral("SINGLEINSTANCE_PEER_GATE"), QStringLiteral("1"));
        QList<QByteArray> variables;
        for (const QString &variable : gated.toStringList())
            variables << variable.toLocal8Bit();
        std::vector<char *> envp;
        for (const QByteArray &variable : variables)
            envp.push_back(const_cast<char *>(variable.constData()));
        envp.push_back(nullptr);

        // The read end of the pipe becomes each child's stdin. Both original descriptors are
        // closed in the child, so only the parent holds the write end.
        int gate[2];
        if (pipe(gate) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, gate[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, gate[0]);
        posix_spawn_file_actions_addclose(&actions, gate[1]);
        // These starts are not QProcess children and no one reads their output. They report only
        // through the result file.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        QList<pid_t> pids;
        for (const QString &request : requests) {
            const QList<QByteArray> args{PEER_PROGRAM, QFile::encodeName(resultPath()),
                                         request.toUtf8(), QByteArray::number(runMs),
                                         QByteArray::number(lastLookMs)};
            std::vector<char *> argv;
            for (const QByteArray &arg : args)
                argv.push_back(const_cast<char *>(arg.constData()));
            argv.push_back(nullptr);
            pid_t pid = -1;
            // argv[0] is both the executable path and the program name. A failed spawn is simply
            // left out of pids, and the caller detects this by comparing counts.
            if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
                pids << pid;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent's read end is closed only after all spawns, because each child receives its
        // own copy at spawn time.
        close(gate[0]);
        // Lets every start load before the gate opens.
        waitPrecisely(300);
        // One byte per request, sent in a single write so all the bytes become readable at once.
        // For example, 20 requests give 20 '!' bytes.
        const QByteArray go(requests.size(), '!');
        // A short write returns an empty list, which fails the caller's count check. The pids are
        // still recorded in m_spawned, so the destructor kills them.
        const bool released = write(gate[1], go.constData(), size_t(go.size())) == go.size();
        close(gate[1]);
        m_spawned += pids;
        return released ? pids : QList<pid_t>{};
    }

    // True when the start ended with status 0.
    bool reap(pid_t pid)
    {
        int status = -1;
        const bool reaped = waitpid(pid, &status, 0) == pid;
        m_spawned.removeAll(pid);
        return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Starts left behind by a failed check must not outlive their folder.
    ~Sandbox()
    {
        // SIGKILL followed by waitpid leaves no zombie behind. The members, m_runtime included,
        // are destroyed only after this body runs, so every start ends before its folder is
        // removed.
        for (pid_t pid : qAsConst(m_spawned)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (const auto &process : m_starts) {
            process->kill();
            process->waitForFinished();
        }
    }

    // A missing result file gives an empty list, and empty lines are dropped. Every call reads the
    // file afresh.
    QStringList lines() const
    {
        QFile file(resultPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_runtime;
    // A copy of the system environment, so the peer keeps PATH and the rest; the constructor adds
    // only its two overrides.
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> m_starts;
    QList<pid_t> m_spawned;
};

// Blocks until the process prints a line that begins with `prefix`.
bool waitForLine(QProcess *process, const QString &prefix, int timeoutMs)
{
    // Complete lines are consumed first, then the loop waits for more data with whatever time
    // remains. Lines that do not match are discarded and lost to later readers. If the process
    // ends or the deadline passes first, the result is false.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (process->canReadLine()) {
            if (QString::fromUtf8(process->readLine()).startsWith(prefix))
                return true;
        }
        if (!process->waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return false;
}

// Returns true only for a normal exit with code 0 within 10 s. On failure it logs the exit code,
// the error string and stderr, to explain which start failed.
bool finishedWell(QProcess *process)
{
    // An earlier wait that processed events may have seen the end already.
    if (process->state() != QProcess::NotRunning)
        process->waitForFinished(10000);
    const bool well = process->state() == QProcess::NotRunning &&
                      process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!well)
        qWarning("start ended with status %d (%s): %s", process->exitCode(),
                 qPrintable(process->errorString()), process->readAllStandardError().constData());
    return well;
}

// Every request served exactly once, and the running instances one after
// another: each "running" closed by its "ended" before the next begins.
QString checkSessions(const QStringList &lines, const QStringList &requests)
{
    // `served` counts each request, taken as everything after the first word. `inside` is set from
    // a "running" line until an "ended" line. For example, "running 1", "running 2" fails at once,
    // while "running 1", "ended 1", "running 2" passes. Other kinds are ignored, and an empty
    // result means no fault.
    QMap<QString, int> served;
    bool inside = false;
    for (const QString &line : lines) {
        const QString kind = line.section(QLatin1Char(' '), 0, 0);
        if (kind == QLatin1String("running")) {
            if (inside)
                return QStringLiteral("two running instances at once");
            inside = true;
        } else if (kind == QLatin1String("ended")) {
            inside = false;
        } else if (kind == QLatin1String("served")) {
            ++served[line.section(QLatin1Char(' '), 1)];
        }
    }
    for (const QString &request : requests) {
        if (served.value(request) != 1)
            return QStringLiteral("%1 served %2 times").arg(request).arg(served.value(request));
    }
    // At this point every expected request was served exactly once, so any extra key is a request
    // nobody asked for. For example, expecting {a} but seeing a and b gives 2 against 1.
    if (served.size() != requests.size())
        return QStringLiteral("unknown requests served");
    return QString();
}

} // namespace

// Each case creates its own Sandbox, so no runtime folder, result file or process is shared
// between cases. The only state carried between cases is m_startUpMs.
class TestSingleInstanceStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void simultaneousStarts();
    void startsAtTheLastMoments();
    void startAfterKill();

private:
    // From a start to its election, as measured on this machine.
    int m_startUpMs = 0;
};

// Three calibration starts with run time 0; the median time to their "running" line is kept. For
// example, 80, 120 and 95 ms sort to 80, 95, 120, giving 95.
void TestSingleInstanceStress::initTestCase()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QList<qint64> measured;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QProcess *start = sandbox.start(QStringLiteral("calibration%1").arg(i), 0, 0);
        QVERIFY(waitForLine(start, QStringLiteral("running"), 10000));
        measured << clock.elapsed();
        QVERIFY(finishedWell(start));
    }
    std::sort(measured.begin(), measured.end());
    m_startUpMs = int(measured.at(1));
    qInfo("a start takes %d ms to its election", m_startUpMs);
}

// Twenty gated starts, each running 20 ms. The begun times first confirm that they really raced;
// then exactly one must run and the other 19 must forward.
void TestSingleInstanceStress::simultaneousStarts()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QStringList requests;
    for (int i = 0; i < 20; ++i)
        requests << QStringLiteral("pkg%1####run%1").arg(i);
    const QList<pid_t> starts = sandbox.startTogether(requests, 20, 0);
    QCOMPARE(starts.size(), requests.size());
    for (pid_t start : starts)
        QVERIFY(sandbox.reap(start));

    QList<qint64> begun;
    // The number after the second word of a "begun" line is read as a time in milliseconds.
    for (const QString &line : sandbox.lines()) {
        if (line.startsWith(QLatin1String("begun ")))
            begun << line.section(QLatin1Char(' '), 2).toLongLong();
    }
    QCOMPARE(begun.size(), requests.size());
    const qint64 spreadMs = *std::max_element(begun.cbegin(), begun.cend()) -
                            *std::min_element(begun.cbegin(), begun.cend());
    qInfo("20 starts began within %lld ms", spreadMs);
    // A spread under 100 ms shows the gate released all twenty close together, so the election was
    // truly contested.
    QVERIFY2(spreadMs < 100, qPrintable(QString::number(spreadMs)));

    const QStringList lines = sandbox.lines();
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^running "))).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^forwarded "))).size(), 19);
    const QString fault = checkSessions(lines, requests);
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QLatin1Char('\n') + lines.join('\n')));
}

void TestSingleInstanceStress::startsAtTheLastMoments()
{
    // The first start serves its request, waits 100 ms, takes its last look
    // LastLookMs later and then ends. The second start is aimed so it reaches
    // the election somewhere in the last 150 ms of that, or just after.
    const int windowStart = BetweenRequestsMs + LastLookMs - 150;
    // With BetweenRequestsMs 100 and LastLookMs 50, the window runs from 0 to 210 ms after
    // "served" is seen, which ends 60 ms after the last look.
    const int windowEnd = BetweenRequestsMs + LastLookMs + 60;
    const int rounds = 50;
    QMap<QString, int> outcomes;
    for (int round = 0; round < rounds; ++round) {
        Sandbox sandbox;
        QVERIFY(sandbox.isValid());
        const QString first = QStringLiteral("first%1").arg(round);
        const QString second = QStringLiteral("second%1").arg(round);
        QProcess *firstStart = sandbox.start(first, 0, LastLookMs);
        QVERIFY(waitForLine(firstStart, QStringLiteral("served"), 10000));
        // Spreads the aims evenly across the window. Round 0 aims at 0, round 49 at 210, and round
        // 25 at 210*25/49 = 107 after integer division.
        const int aim = windowStart + (windowEnd - windowStart) * round / (rounds - 1);
        // The measured start-up time is subtracted so that the election, not the launch, lands on
        // the aim. For example, an aim of 107 with a start-up of 95 waits 12 ms; negative waits
        // become 0.
        waitPrecisely(qMax(0, aim - m_startUpMs));
        QProcess *secondStart = sandbox.start(second, 0, 0);

        QVERIFY(finishedWell(firstStart));
        QVERIFY(finishedWell(secondStart));
        const QStringList lines = sandbox.lines();
        const QString fault = checkSessions(lines, {first, second});
        QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("round %1: ").arg(round) + fault +
                                             QLatin1Char('\n') + lines.join('\n')));

        // "forwarded REQUEST REFUSALS" or "running PID REFUSALS"
        const QString said = QString::fromUtf8(secondStart->readLine()).trimmed();
        // The last word of the second start's first line is its refusal count, and any count above
        // 0 marks a refusal.
        const bool refused = said.section(QLatin1Char(' '), -1).toInt() > 0;
        // For example, "forwarded second7 0" becomes the key "forwarded", and "running 4321 2"
        // becomes "running after a refusal".
        ++outcomes[said.section(QLatin1Char(' '), 0, 0) + (refused ? " after a refusal" : "")];
    }
    QStringList summary;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        summary << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    qInfo("aimed starts: %s", qPrintable(summary.join(QLatin1String(", "))));
    const int forwarded = outcomes.value("forwarded") + outcomes.value("forwarded after a refusal");
    const int tookOver = outcomes.value("running") + outcomes.value("running after a refusal");
    // Every round must land on one of the four expected keys; any other first word makes the sum
    // fall short.
    QCOMPARE(forwarded + tookOver, rounds);
    // If only one outcome ever occurs, the window missed the running instance's end, and the
    // rounds prove nothing about the race.
    QVERIFY2(forwarded > 0 && tookOver > 0, "the aimed starts straddle the running instance's end");
}

// QProcess::kill sends SIGKILL, so the victim, given a 60 s run, ends with no chance to clean up.
// The entry count then shows what it left behind. QDir::System also counts non-regular entries
// such as sockets.
void TestSingleInstanceStress::startAfterKill()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    QProcess *killed = sandbox.start(QStringLiteral("victim"), 60000, 0);
    QVERIFY(waitForLine(killed, QStringLiteral("running"), 10000));
    const QString killedPid = QString::number(killed->processId());
    killed->kill();
    QVERIFY(killed->waitForFinished(5000));
    QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
    QCOMPARE(QDir(sandbox.runtime())
                 .entryList({QStringLiteral("VanduAppLauncher.*")}, QDir::Files | QDir::System)
                 .size(),
             2);

    // The next start is elected and must also take over the socket: a later
    // start is handed to it.
    QElapsedTimer clock;
    clock.start();
    // A 300 ms run keeps the survivor alive long enough for the follower to reach it.
    QProcess *next = sandbox.start(QStringLiteral("survivor"), 300, 0);
    QVERIFY(waitForLine(next, QStringLiteral("running"), 10000));
    qInfo("the start after the kill was elected in %lld ms", clock.elapsed());
    QProcess *later = sandbox.start(QStringLiteral("follower"), 0, 0);
    QVERIFY(finishedWell(next));
    QVERIFY(finishedWell(later));
    // The follower's entire output must be a forward to the survivor with zero refusals.
    QCOMPARE(QString::fromUtf8(later->readAllStandardOutput()),
             QStringLiteral("forwarded follower 0\n"));
    // The killed instance never wrote its end.
    QStringList lines;
    for (const QString &line : sandbox.lines()) {
        // Drops the lines whose second field is the killed pid, such as its "running" line. That
        // line has no "ended" and would otherwise fail the one-at-a-time check.
        if (line.section(QLatin1Char(' '), 1, 1) != killedPid)
            lines << line;
    }
    const QString fault =
        checkSessions(lines, {QStringLiteral("survivor"), QStringLiteral("follower")});
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QLatin1Char('\n') + lines.join('\n')));
}

QTEST_GUILESS_MAIN(TestSingleInstanceStress)
#include "tst_singleinstancestress.moc"
