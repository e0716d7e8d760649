// The running instance's side of the single-instance protocol, driven in
// process: this test is the running instance, hand-written starts talk to it
// over plain sockets from threads of their own.

#include "platform/qtsingleapplication.h"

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

QByteArray frame(const QString &message)
{
    const QByteArray text = message.toUtf8();
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), bytes.data());
    return bytes + text;
}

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
    const int fd = connectTo(path);
    if (fd < 0) {
        if (ready)
            ready->set_value();
        return -1;
    }
    for (int i = 0; i < chunks.size(); ++i) {
        if (i == early && ready)
            ready->set_value();
        if (i >= early)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        ::send(fd, chunks.at(i).constData(), size_t(chunks.at(i).size()), MSG_NOSIGNAL);
    }
    if (early >= chunks.size() && ready)
        ready->set_value();
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    int acks = 0;
    char byte = 0;
    while (acks < wanted && ::recv(fd, &byte, 1, 0) == 1)
        acks += byte == '\x06' ? 1 : 0;
    ::close(fd);
    return acks;
}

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
    void ending_data();
    void ending();
    void anotherStart_data();
    void anotherStart();
    void socketReachableByOwnerOnly();

private:
    QtSingleApplication *m_app;
    QString m_runtime;
    QByteArray m_socket;
};

void TestSingleInstanceProtocol::initTestCase()
{
    QVERIFY(!m_app->isRunning());
    QVERIFY2(!m_app->isRunning(), "the holder of the lock is the running instance");

    const QFileInfoList entries = QDir(m_runtime).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &entry : entries) {
        struct stat info;
        if (::stat(QFile::encodeName(entry.filePath()).constData(), &info) == 0 &&
            S_ISSOCK(info.st_mode))
            m_socket = QFile::encodeName(entry.filePath());
    }
    QVERIFY2(!m_socket.isEmpty(), "the running instance listens in the runtime folder");
}

void TestSingleInstanceProtocol::framedMessages_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<int>>("cuts");

    const QStringList one{QStringLiteral("com.example.notes####notes --start")};
    const QStringList two{QStringLiteral("a-pkg####run a"),
                          QStringLiteral("b-pkg####run b####showBox####org.b")};
    QTest::newRow("whole") << one << QList<int>{};
    QTest::newRow("length byte by byte") << one << QList<int>{1, 2, 3};
    QTest::newRow("text in pieces") << one << QList<int>{4, 9, 20};
    QTest::newRow("inside a multi-byte character")
        << QStringList{QStringLiteral("蓝鲸####启动")} << QList<int>{5, 8};
    QTest::newRow("two in one write") << two << QList<int>{};
    QTest::newRow("second one's length split") << two << QList<int>{20, 22};
}

void TestSingleInstanceProtocol::framedMessages()
{
    QFETCH(QStringList, messages);
    QFETCH(QList<int>, cuts);

    QByteArray stream;
    for (const QString &message : messages)
        stream += frame(message);
    QSignalSpy received(m_app, &QtSingleApplication::messageReceived);
    std::future<int> acks = std::async(std::launch::async, handWrittenStart, m_socket,
                                       cut(stream, cuts), 0, 30, messages.size(), nullptr);

    QTRY_COMPARE_WITH_TIMEOUT(received.count(), messages.size(), 5000);
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(received.at(i).at(0).toString(), messages.at(i));
    QCOMPARE(acks.get(), messages.size());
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
    m_app->stopListening();
    const qint64 endingMs = ending.elapsed();

    QVERIFY2(endingMs < 1000, qPrintable(QString::number(endingMs)));
    QCOMPARE(received.count(), answered ? 1 : 0);
    if (answered)
        QCOMPARE(received.at(0).at(0).toString(), message);
    QCOMPARE(acks.get(), answered ? 1 : 0);

    QVERIFY2(!canConnect(m_socket), "an ending instance takes no new connections");
    QVERIFY(m_app->startListening());
    QVERIFY(canConnect(m_socket));
}

void TestSingleInstanceProtocol::anotherStart_data()
{
    QTest::addColumn<int>("endingMs");

    QTest::newRow("listening") << 0;
    QTest::newRow("ending, then resuming") << 400;
}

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
    QCOMPARE(int(socket.st_mode & 077), 0);
    QCOMPARE(int(folder.st_mode & 0777), 0700);

    if (::getuid() != 0)
        QSKIP("connecting as another user needs root");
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
