// SPDX-License-Identifier: MIT
// The running instance's side of the single-instance protocol, driven in
// process: this test is the running instance, hand-written starts talk to it
// over plain sockets from threads of their own.

#include "qtsingleapplication.h"
#include "singleinstancelistener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <chrono>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the single-instance protocol from the running instance's side: the test process holds the
// lock in a private runtime folder, and hand-written starts on std::async threads connect to its
// Unix socket, send frames built by SingleInstanceProtocol::frame and count the '\x06'
// acknowledgement bytes they get back. initTestCase must run first, because it finds the socket
// path that most later tests connect to through m_socket. ending and anotherStart stop the shared
// application's listening and then resume it, so the next test still finds a listener.
// leftoverLock and withoutRuntimeFolder instead spawn PEER_PROGRAM starts with their own
// XDG_RUNTIME_DIR or XDG_CACHE_HOME.
QByteArray frame(const QString &message, quint64 identity = 0)
{
    // Each frame without an identity gets a new one from this counter (1001, 1002, …). A nonzero
    // identity is passed through unchanged, so two frames can share one, as 42 does in "the same
    // request sent again".
    static quint64 next = 1000;
    return SingleInstanceProtocol::frame(identity ? identity : ++next, message);
}

// Takes a line such as "VmRSS:   12345 kB", drops the six-character label, trims it and keeps the
// first space-separated word, giving 12345. Returns -1 when /proc cannot be read or has no such
// line.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Returns a connected stream socket, or -1 after closing it when connect fails. qstrncpy truncates
// a path longer than sun_path and always null-terminates it.
int connectTo(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Only probes whether something accepts at the path; the connection is closed at once without
// sending anything.
bool canConnect(const QByteArray &path)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A start written by hand: connects, writes the first `early` chunks, says so
// through `ready`, then writes the others `pauseMs` apart and counts the
// acknowledgements until `wanted` arrived or the other end closed. -1 when it
// cannot connect.
int handWrittenStart(const QByteArray &path, const QList<QByteArray> &chunks, int early,
                     int pauseMs, int wanted, std::promise<void> *ready)
{
    // Even on failure the promise is fulfilled, so a caller blocked on its future does not hang.
    const int fd = connectTo(path);
    if (fd < 0) {
        if (ready)
            ready->set_value();
        return -1;
    }
    for (int i = 0; i < chunks.size(); ++i) {
        // The promise is set just before chunk `early` goes out, so exactly the first `early`
        // chunks are already sent. With two chunks and early 1: chunk 0, then ready, then a pause,
        // then chunk 1.
        if (i == early && ready)
            ready->set_value();
        // Every chunk from index `early` onward, including the first of them, is preceded by the
        // pause, so early 0 spaces out all chunks.
        if (i >= early)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        ::send(fd, chunks.at(i).constData(), size_t(chunks.at(i).size()), MSG_NOSIGNAL);
    }
    // When `early` is at least the chunk count, the loop never reached index `early`, so the
    // signal is given here after everything is written.
    if (early >= chunks.size() && ready)
        ready->set_value();
    // A ten-second receive timeout bounds the wait. recv then returns -1 on timeout or 0 on close,
    // either of which ends the loop with fewer than `wanted` acknowledgements.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    int acks = 0;
    char byte = 0;
    while (acks < wanted && ::recv(fd, &byte, 1, 0) == 1)
        acks += byte == '\x06' ? 1 : 0;
    ::close(fd);
    return acks;
}

// Offsets are absolute, ascending positions, and the result always holds one more chunk than there
// are offsets. {4, 13, 24} gives [0,4), [4,13), [13,24) and [24,end); no offsets gives the whole
// array as one chunk.
QList<QByteArray> cut(const QByteArray &bytes, const QList<int> &offsets)
{
    QList<QByteArray> chunks;
    int from = 0;
    for (int offset : offsets) {
        chunks << bytes.mid(from, offset - from);
        from = offset;
    }
    return chunks << bytes.mid(from);
}

} // namespace

// Drives the application built in main. The runtime path is the folder main put in
// XDG_RUNTIME_DIR.
class TestSingleInstanceProtocol : public QObject
{
    Q_OBJECT
public:
    explicit TestSingleInstanceProtocol(QtSingleApplication *app, const QString &runtime)
        : m_app(app)
        , m_runtime(runtime)
    {
    }

private slots:
    void initTestCase();
    void framedMessages_data();
    void framedMessages();
    void answeredWhileBusy();
    void stalledConnections();
    void peerGone_data();
    void peerGone();
    void ending_data();
    void ending();
    void anotherStart_data();
    void anotherStart();
    void socketReachableByOwnerOnly();
    void leftoverLock_data();
    void leftoverLock();
    void withoutRuntimeFolder_data();
    void withoutRuntimeFolder();

private:
    QtSingleApplication *m_app;
    QString m_runtime;
    // Empty until initTestCase finds the listening socket in the runtime folder.
    QByteArray m_socket;
};

void TestSingleInstanceProtocol::initTestCase()
{
    // main created a fresh runtime folder before constructing the application, so this process
    // must have won the election.
    QVERIFY(!m_app->isRunning());
    QVERIFY2(!m_app->isRunning(), "the holder of the lock is the running instance");

    // A start made before anything receives messages is not acknowledged: it
    // keeps trying, and is served once a receiver is connected.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString early = QStringLiteral("com.example.early####early");
    // Its result lands in a throwaway folder. RUN_MS and LAST_LOOK_MS are zero, so the start exits
    // as soon as it is acknowledged.
    QProcess start;
    start.start(QStringLiteral(PEER_PROGRAM), {work.filePath(QStringLiteral("result")), early,
                                               QStringLiteral("0"), QStringLiteral("0")});
    QVERIFY(start.waitForStarted());
    // Still running after 600 ms: nothing listens yet, so the start keeps being refused and
    // retrying.
    QVERIFY(!start.waitForFinished(600));
    // No socket file exists before a receiver is connected.
    QCOMPARE(QDir(m_runtime).entryList(QDir::System).filter(QStringLiteral(".socket")),
             QStringList());

    QStringList received;
    // Connecting the first receiver lets the waiting start through.
    connect(m_app, &QtSingleApplication::messageReceived, this,
            [&received](const QString &message) { received << message; });
    QTRY_COMPARE_WITH_TIMEOUT(received, QStringList{early}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(start.state(), QProcess::NotRunning, 5000);
    QCOMPARE(start.exitCode(), 0);
    QVERIFY(
        QString::fromUtf8(start.readAllStandardOutput()).startsWith(QStringLiteral("forwarded ")));
    // The lambda refers to the local `received`, so it must be disconnected before this function
    // returns.
    disconnect(m_app, &QtSingleApplication::messageReceived, this, nullptr);

    // The socket's name is not assumed. It is found as the runtime folder entry that stat reports
    // as a socket; QDir::System is needed to list sockets at all.
    const QFileInfoList entries = QDir(m_runtime).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &entry : entries) {
        struct stat info;
        if (::stat(QFile::encodeName(entry.filePath()).constData(), &info) == 0 &&
            S_ISSOCK(info.st_mode))
            m_socket = QFile::encodeName(entry.filePath());
    }
    QVERIFY2(!m_socket.isEmpty(), "the running instance listens in the runtime folder");
}

// A row gives the messages, their identities (0 for fresh), the byte offsets where the stream is
// cut into separate writes, and the messages expected to reach messageReceived in order.
void TestSingleInstanceProtocol::framedMessages_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<quint64>>("identities");
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<QStringList>("queued");

    const QStringList one{QStringLiteral("com.example.notes####notes --start")};
    const QStringList two{QStringLiteral("a-pkg####run a"),
                          QStringLiteral("b-pkg####run b####showBox####org.b")};
    const QList<quint64> fresh{0, 0};
    QTest::newRow("whole") << one << fresh << QList<int>{} << one;
    QTest::newRow("length byte by byte") << one << fresh << QList<int>{1, 2, 3} << one;
    QTest::newRow("text in pieces") << one << fresh << QList<int>{4, 13, 24} << one;
    const QStringList wide{QStringLiteral("蓝鲸####启动")};
    // The cuts fall inside the UTF-8 encoding of the text, so the listener must join bytes before
    // decoding.
    QTest::newRow("inside a multi-byte character") << wide << fresh << QList<int>{13, 16} << wide;
    QTest::newRow("two in one write") << two << fresh << QList<int>{} << two;
    QTest::newRow("second one's length split") << two << fresh << QList<int>{28, 30} << two;
    // Both frames carry identity 42: both are acknowledged, but only one is queued.
    QTest::newRow("the same request sent again")
        << QStringList{one.at(0), one.at(0)} << QList<quint64>{42, 42} << QList<int>{} << one;
}

void TestSingleInstanceProtocol::framedMessages()
{
    QFETCH(QStringList, messages);
    QFETCH(QList<quint64>, identities);
    QFETCH(QList<int>, cuts);
    QFETCH(QStringList, queued);

    QByteArray stream;
    // identities.value(i) yields 0 past the list's end, which means a fresh identity.
    for (int i = 0; i < messages.size(); ++i)
        stream += frame(messages.at(i), identities.value(i));
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    // early is 0, so every chunk is sent 30 ms after the previous one, forcing the listener to
    // reassemble a frame across reads.
    std::future<int> acks = std::async(std::launch::async, handWrittenStart, m_socket,
                                       cut(stream, cuts), 0, 30, messages.size(), nullptr);

    // Every message is acknowledged, a repeated one without being queued again.
    QCOMPARE(acks.get(), messages.size());
    // QTRY processes events, which is what delivers the queued messages to the spy.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), queued.size(), 5000);
    // The count is checked again after a pause so that a late duplicate delivery would still be
    // caught.
    QTest::qWait(100);
    QCOMPARE(received.count(), queued.size());
    for (int i = 0; i < queued.size(); ++i)
        QCOMPARE(received.at(i).at(0).toString(), queued.at(i));
}

void TestSingleInstanceProtocol::answeredWhileBusy()
{
    // This thread blocks, as the launcher's does in a long step; the start
    // is answered all the same and its request delivered afterwards.
    const QString message = QStringLiteral("busy-pkg####busy");
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    QElapsedTimer clock;
    clock.start();
    // The clock is captured by value and the elapsed time is read on the worker thread as soon as
    // the acknowledgement arrives.
    std::future<qint64> answeredAfter = std::async(std::launch::async, [this, message, clock] {
        handWrittenStart(m_socket, {frame(message)}, 1, 0, 1, nullptr);
        return clock.elapsed();
    });
    // This sleep processes no events for 1.5 s, so an answer within 1 s cannot come from this
    // thread's event loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    QCOMPARE(answeredAfter.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    QVERIFY2(answeredAfter.get() < 1000, "answered while this thread was blocked");
    // Answered but not yet delivered: delivery waits for this thread's events, which QTRY below
    // processes.
    QCOMPARE(received.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.at(0).at(0).toString(), message);
}

void TestSingleInstanceProtocol::stalledConnections()
{
    // Starts that connect and stall, each with a message as large as allowed
    // half sent, hold neither unbounded memory nor a later start.
    const int stalled = SingleInstanceListener::MaxConnections + 4;
    // A maximum-size message frame cut to half, so the listener has to keep waiting for the rest.
    QByteArray half = frame(QString(int(SingleInstanceProtocol::MaxMessageSize), QLatin1Char('x')));
    half.truncate(half.size() / 2);
    const long before = residentKiB();
    QVector<int> sockets;
    for (int i = 0; i < stalled; ++i) {
        const int fd = connectTo(m_socket);
        QVERIFY(fd >= 0);
        ::send(fd, half.constData(), size_t(half.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        sockets << fd;
    }
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    QElapsedTimer clock;
    clock.start();
    const QString message = QStringLiteral("patient-pkg####patient");
    std::future<int> acks = std::async(std::launch::async, handWrittenStart, m_socket,
                                       QList<QByteArray>{frame(message)}, 1, 0, 1, nullptr);
    // The later start may be served only once stalled connections are dropped, so up to three
    // stall periods are allowed. The check below then holds it to one period plus 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 3 * SingleInstanceListener::StalledConnectionMs);
    QCOMPARE(acks.get(), 1);
    QVERIFY(clock.elapsed() < SingleInstanceListener::StalledConnectionMs + 2000);
    const long grownKiB = residentKiB() - before;
    qInfo("%d stalled connections: later start answered after %lld ms, memory grew by %ld KiB",
          stalled, clock.elapsed(), grownKiB);
    // 64 MiB is the bound on growth while all those half frames are pending.
    QVERIFY2(grownKiB < 64 * 1024, qPrintable(QString::number(grownKiB)));

    // The stalled ones were closed unanswered.
    for (int fd : sockets) {
        // The timeout outlasts the stall period by two seconds. recv returning 0 means an orderly
        // close with no acknowledgement byte; a timeout returns -1 and fails.
        timeval limit{SingleInstanceListener::StalledConnectionMs / 1000 + 2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        char byte = 0;
        QCOMPARE(::recv(fd, &byte, 1, 0), ssize_t(0));
        ::close(fd);
    }
}

// sentBytes is how much of a two-frame stream is sent before closing, and taken is how many
// messages must come out. Only complete frames count, so a partial second frame is dropped.
void TestSingleInstanceProtocol::peerGone_data()
{
    QTest::addColumn<int>("sentBytes");
    QTest::addColumn<int>("taken");

    const int whole = frame(QStringLiteral("gone-pkg####gone")).size();
    QTest::newRow("connects and closes") << 0 << 0;
    QTest::newRow("closes inside the header") << 5 << 0;
    QTest::newRow("closes inside the text") << whole - 3 << 0;
    QTest::newRow("closes after its frame") << whole << 1;
    QTest::newRow("closes inside a second frame") << whole + 7 << 1;
}

void TestSingleInstanceProtocol::peerGone()
{
    QFETCH(int, sentBytes);
    QFETCH(int, taken);

    // A listener on this thread sees the connection only when events are
    // processed, after the start has gone: its answer meets a closed socket.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("gone.socket"));
    // A separate listener on its own path, independent of the application's election.
    SingleInstanceListener listener;
    QVERIFY(listener.listen(path));
    QStringList received;

    const QByteArray stream =
        frame(QStringLiteral("gone-pkg####gone")) + frame(QStringLiteral("next-pkg####next"));
    const int fd = connectTo(QFile::encodeName(path));
    QVERIFY(fd >= 0);
    // The start closes before this thread processes any event, so the listener first sees the
    // connection after it is gone.
    QCOMPARE(::send(fd, stream.constData(), size_t(sentBytes), MSG_NOSIGNAL), ssize_t(sentBytes));
    ::close(fd);
    // The wait processes events, giving the listener time to accept, read and fail to answer.
    QTest::qWait(300);
    // takeMessages drains what has arrived, so the second call below returns only the later
    // message.
    received << listener.takeMessages();
    QCOMPARE(received.count(), taken);

    // The listener goes on serving the next start.
    const QString after = QStringLiteral("after-pkg####after");
    std::future<int> acks =
        std::async(std::launch::async, handWrittenStart, QFile::encodeName(path),
                   QList<QByteArray>{frame(after)}, 1, 0, 1, nullptr);
    // The future is polled under QTRY instead of blocking on get(). The listener runs on this
    // thread and answers only while events are processed.
    QTRY_VERIFY_WITH_TIMEOUT(acks.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                             5000);
    QCOMPARE(acks.get(), 1);
    received << listener.takeMessages();
    QCOMPARE(received.count(), taken + 1);
    QCOMPARE(received.last(), after);
}

void TestSingleInstanceProtocol::ending_data()
{
    QTest::addColumn<int>("early");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<bool>("answered");

    // The frame goes in two pieces: the first `early` of them before the
    // instance starts ending, the rest `lateMs` later.
    QTest::newRow("complete, not yet read") << 2 << 0 << true;
    QTest::newRow("rest arrives within the grace") << 1 << 50 << true;
    QTest::newRow("rest arrives too late") << 1 << 600 << false;
    QTest::newRow("connected, nothing sent") << 0 << 600 << false;
}

void TestSingleInstanceProtocol::ending()
{
    QFETCH(int, early);
    QFETCH(int, lateMs);
    QFETCH(bool, answered);

    const QString message = QStringLiteral("late-pkg####late --go");
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    std::promise<void> ready;
    std::future<void> written = ready.get_future();
    std::future<int> acks = std::async(std::launch::async, handWrittenStart, m_socket,
                                       cut(frame(message), {7}), early, lateMs, 1, &ready);
    // No events are processed in between: the connection is still waiting in
    // the system's queue when the ending begins.
    written.wait();
    QElapsedTimer ending;
    ending.start();
    // Nothing processes events between here and the checks below, so a message counted there was
    // delivered while stopListening ran.
    m_app->stopListening();
    const qint64 endingMs = ending.elapsed();

    // Ending waits for pending connections for at most about a second.
    QVERIFY2(endingMs < 1000, qPrintable(QString::number(endingMs)));
    QCOMPARE(received.count(), answered ? 1 : 0);
    if (answered)
        QCOMPARE(received.at(0).at(0).toString(), message);
    // An unanswered start sees its connection closed, so it counts 0 acknowledgements.
    QCOMPARE(acks.get(), answered ? 1 : 0);

    QVERIFY2(!canConnect(m_socket), "an ending instance takes no new connections");
    // Listening is restored so later tests still find a listener at m_socket.
    QVERIFY(m_app->startListening());
    QVERIFY(canConnect(m_socket));
}

void TestSingleInstanceProtocol::anotherStart_data()
{
    QTest::addColumn<int>("endingMs");

    QTest::newRow("listening") << 0;
    QTest::newRow("ending, then resuming") << 400;
}

// In the ending row, listening stops before the start launches, so the start is refused and
// retries until startListening. The last field of its "forwarded REQUEST REFUSALS" line must then
// be positive; in the listening row it must be 0.
void TestSingleInstanceProtocol::anotherStart()
{
    QFETCH(int, endingMs);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString request = QStringLiteral("com.example.maps####maps");
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    if (endingMs > 0)
        m_app->stopListening();

    QProcess start;
    start.start(QStringLiteral(PEER_PROGRAM), {work.filePath(QStringLiteral("result")), request,
                                               QStringLiteral("0"), QStringLiteral("0")});
    QVERIFY(start.waitForStarted());
    if (endingMs > 0) {
        QTest::qWait(endingMs);
        QCOMPARE(received.count(), 0);
        QCOMPARE(start.state(), QProcess::Running);
        QVERIFY(m_app->startListening());
    }

    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
    QCOMPARE(received.at(0).at(0).toString(), request);
    QTRY_COMPARE_WITH_TIMEOUT(start.state(), QProcess::NotRunning, 5000);
    QCOMPARE(start.exitStatus(), QProcess::NormalExit);
    QCOMPARE(start.exitCode(), 0);
    // The output holds the "forwarded" line and nothing after it, since the start returns right
    // after writing it.
    const QString said = QString::fromUtf8(start.readAllStandardOutput()).trimmed();
    QVERIFY2(said.startsWith(QStringLiteral("forwarded ") + request + QLatin1Char(' ')),
             qPrintable(said));
    QCOMPARE(said.section(QLatin1Char(' '), -1).toInt() > 0, endingMs > 0);
}

void TestSingleInstanceProtocol::socketReachableByOwnerOnly()
{
    struct stat folder;
    struct stat socket;
    QCOMPARE(::stat(QFile::encodeName(m_runtime).constData(), &folder), 0);
    QCOMPARE(::stat(m_socket.constData(), &socket), 0);
    QCOMPARE(socket.st_uid, ::getuid());
    // The socket grants nothing to group or others, and the folder holding it is exactly 0700.
    QCOMPARE(int(socket.st_mode & 077), 0);
    QCOMPARE(int(folder.st_mode & 0777), 0700);

    if (::getuid() != 0)
        QSKIP("connecting as another user needs root");
    // Only root can switch the child to another user. The child's exit code is 0 for EACCES, 1 if
    // it connected, 2 for any other error and 3 if it could not switch.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = connectTo(m_socket);
        ::_exit(fd >= 0 ? 1 : (errno == EACCES ? 0 : 2));
    }
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestSingleInstanceProtocol::leftoverLock_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty file") << QStringLiteral("file") << QByteArray();
    QTest::newRow("garbage") << QStringLiteral("file") << QByteArray("\x01\xff garbage\n\n");
    QTest::newRow("another host's process")
        << QStringLiteral("file") << QByteArray("4242\nVanduAppLauncher\nelsewhere\n");
    // INT_MAX is above any process ID the system hands out, so the recorded process cannot be
    // alive.
    QTest::newRow("this host's dead process")
        << QStringLiteral("file") << QByteArray::number(INT_MAX) + '\n';
    QTest::newRow("a pipe") << QStringLiteral("fifo") << QByteArray();
    QTest::newRow("a folder") << QStringLiteral("folder") << QByteArray();
}

// Each row leaves a different object at the lock's path before a start runs in a fresh 0700
// runtime folder. The start must become the running instance within 3 s and end leaving a regular,
// empty lock file there, even where a pipe or folder stood before.
void TestSingleInstanceProtocol::leftoverLock()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);

    // Whatever a crash, a full disk or a shared home left at the lock's path,
    // the next start becomes the running instance at once.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
    const QString lock = runtime.filePath(QStringLiteral("VanduAppLauncher.lock"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(lock));
    } else {
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    start.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    start.start(QStringLiteral(PEER_PROGRAM),
                {runtime.filePath(QStringLiteral("result")), QStringLiteral("p####c"),
                 QStringLiteral("0"), QStringLiteral("0")});
    // RUN_MS and LAST_LOOK_MS are 0, so the start serves its own request and ends at once.
    QVERIFY(start.waitForFinished(10000));
    QCOMPARE(start.exitCode(), 0);
    const QString said = QString::fromUtf8(start.readAllStandardOutput());
    QVERIFY2(said.startsWith(QStringLiteral("running ")), qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("served p####c")));
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    // The instance leaves an empty lock file behind: nothing for the next start to take over.
    QCOMPARE(QFileInfo(lock).isFile(), true);
    QCOMPARE(QFileInfo(lock).size(), qint64(0));
}

// A row gives what XDG_RUNTIME_DIR is and a minimum length for the cache path.
void TestSingleInstanceProtocol::withoutRuntimeFolder_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<int>("cacheLength");

    QTest::newRow("unset") << "unset" << 0;
    QTest::newRow("a link") << "link" << 0;
    QTest::newRow("another user's") << "foreign" << 0;
    QTest::newRow("open to others") << "open" << 0;
    QTest::newRow("unset, socket path too long") << "unset" << 150;
}

void TestSingleInstanceProtocol::withoutRuntimeFolder()
{
    QFETCH(QString, runtime);
    QFETCH(int, cacheLength);
    if (runtime == QLatin1String("foreign") && ::getuid() != 0)
        QSKIP("a folder of another user needs root");

    // Without a runtime folder of the user's alone, two starts still elect
    // one instance, in a private folder of the launcher's own.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QString cache = base.filePath(QStringLiteral("cache"));
    // "/deeper" is appended until the path reaches the length, e.g. 150 characters, so a socket
    // below it would exceed sun_path's 108 bytes on Linux.
    while (cache.size() < cacheLength)
        cache += QStringLiteral("/deeper");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, then set again only for the rows that name a folder.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    const QString named = base.filePath(QStringLiteral("runtime"));
    if (runtime != QLatin1String("unset"))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), named);
    if (runtime == QLatin1String("foreign") || runtime == QLatin1String("open")) {
        QVERIFY(QDir().mkpath(named));
        QCOMPARE(::chmod(QFile::encodeName(named).constData(), 0777), 0);
    }
    if (runtime == QLatin1String("foreign"))
        QCOMPARE(::chown(QFile::encodeName(named).constData(), 65534, 65534), 0);
    if (runtime == QLatin1String("link")) {
        const QString real = base.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real));
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), 0700), 0);
        QVERIFY(QFile::link(real, named));
    }

    QProcess first;
    QProcess second;
    for (QProcess *start : {&first, &second})
        start->setProcessEnvironment(environment);
    // Serving takes 1500 ms, so the first start is still busy when the second arrives.
    first.start(QStringLiteral(PEER_PROGRAM),
                {base.filePath(QStringLiteral("result")), QStringLiteral("first"),
                 QStringLiteral("1500"), QStringLiteral("0")});
    QByteArray firstSaid;
    // readAllStandardOutput drains what it returns, so the output is accumulated across retries.
    QTRY_VERIFY_WITH_TIMEOUT((firstSaid += first.readAllStandardOutput()).startsWith("running "),
                             10000);
    second.start(QStringLiteral(PEER_PROGRAM),
                 {base.filePath(QStringLiteral("result")), QStringLiteral("second"),
                  QStringLiteral("0"), QStringLiteral("0")});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    // Zero refusals: the second start was acknowledged on its first try.
    QCOMPARE(second.readAllStandardOutput(), QByteArray("forwarded second 0\n"));
    QVERIFY(first.waitForFinished(10000));
    firstSaid += first.readAllStandardOutput();
    QVERIFY2(firstSaid.contains("served first\nserved second\n"), firstSaid.constData());

    const QString folder = cache + QStringLiteral("/VanduAppLauncher");
    struct stat info;
    // lstat, so a link in the fallback folder's place would fail the S_ISDIR check.
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(int(info.st_mode & 0777), 0700);
    QVERIFY(QFileInfo(folder + QStringLiteral("/VanduAppLauncher.lock")).isFile());
    // Nothing was created in the unsuitable runtime folder; for the link row this lists the folder
    // the link points to.
    QVERIFY(
        QDir(named).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).isEmpty());
}

// Sets XDG_RUNTIME_DIR before QtSingleApplication is constructed, so the election takes place in
// this run's private 0700 folder. QTest then runs initTestCase and then the other slots in
// declaration order.
int main(int argc, char **argv)
{
    // The election happens in a runtime folder of this run's own.
    QTemporaryDir runtime;
    if (!runtime.isValid() ||
        !QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner))
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));

    QtSingleApplication app(QStringLiteral("VanduAppLauncher"), argc, argv);
    TestSingleInstanceProtocol test(&app, runtime.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstanceprotocol.moc"
