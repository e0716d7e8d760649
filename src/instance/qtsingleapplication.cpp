// SPDX-License-Identifier: MIT
#include "qtsingleapplication.h"

#include "singleinstancelistener.h"
#include "userfolders.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A start that finds the lock taken again (its message having been refused)
// waits up to this long for it before saying so, so a caller that loops
// around the election does not spin. The first look does not wait: the
// common case is a running instance that answers at once.
constexpr int LockWaitMs = 100;
constexpr int LockPollMs = 20;
// The most of a predecessor's lock file that is reported.
constexpr int LockContentShown = 200;

int remainingMs(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime();
    return left < 0 ? -1 : int(qMin<qint64>(left, INT_MAX));
}

// The lock file held, for an end by a handled signal, which runs no
// destructor: that end empties the file as an ordinary end does, so the
// next start does not take it for a crashed instance's.
std::atomic<int> heldLockFd{-1};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The runtime folder counts only when it is a real folder of this user's
// alone: in one that another user made, that user could take the election.
bool isPrivateFolder(const QString &path)
{
    struct stat info;
    return path.startsWith(QLatin1Char('/')) &&
           ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The user's runtime folder, or else a private folder of the launcher's own
// (never a shared one such as /tmp/runtime-<user>, which anyone may make first).
QString electionFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    const QString own = UserFolders::cacheFolder();
    const QString refusal = UserFolders::makePrivate(own);
    if (refusal.isEmpty())
        return own;
    qWarning("QtSingleApplication: no private folder for the election: %s", qPrintable(refusal));
    return QString();
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv)
    , m_id(id)
    , m_requestIdentity(QRandomGenerator::system()->generate64())
{
    const QString folder = electionFolder();
    if (folder.isEmpty())
        return;
    m_lockPath = folder + QLatin1Char('/') + id + QLatin1String(".lock");
    m_serverPath = folder + QLatin1Char('/') + id + QLatin1String(".socket");
    if (QFile::encodeName(m_serverPath).size() < qint64(sizeof(sockaddr_un::sun_path)))
        return;
    // A socket's path must fit sun_path (108 bytes with its end). A longer one
    // is named through this process's own descriptor of the folder, which
    // leads to the same folder for every start and is no shared name.
    m_folderFd = ::open(QFile::encodeName(folder).constData(),
                        O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folderFd >= 0) {
        m_serverPath = QStringLiteral("/proc/self/fd/%1/%2.socket").arg(m_folderFd).arg(id);
    } else {
        m_lockPath.clear();
        m_serverPath.clear();
    }
}

QtSingleApplication::~QtSingleApplication()
{
    if (m_listener) {
        runOnListenerThread([listener = m_listener] { delete listener; });
        m_listener = nullptr;
        m_listenerThread.quit();
        m_listenerThread.wait();
    }
    if (m_lockFd >= 0) {
        heldLockFd = -1;
        // An empty lock file tells the next start that nothing was left behind.
        if (::ftruncate(m_lockFd, 0) != 0)
            qWarning("QtSingleApplication: cannot empty %s", qPrintable(m_lockPath));
        ::close(m_lockFd);
    }
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString QtSingleApplication::id() const
{
    return m_id;
}

void QtSingleApplication::emptyLockFile()
{
    const int fd = heldLockFd;
    if (fd >= 0 && ::ftruncate(fd, 0) != 0)
        heldLockFd = -1;
}

QString QtSingleApplication::takenOverLock() const
{
    return m_takenOverLock;
}

bool QtSingleApplication::holdsLock() const
{
    return m_lockFd >= 0;
}

bool QtSingleApplication::hasReceiver() const
{
    static const QMetaMethod signal =
        QMetaMethod::fromSignal(&QtSingleApplication::messageReceived);
    return isSignalConnected(signal);
}

QtSingleApplication::LockOutcome QtSingleApplication::tryLock()
{
    const QByteArray path = QFile::encodeName(m_lockPath);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat opened
        {
        };
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
            opened.st_uid != ::geteuid()) {
            // Whatever else stands there (a pipe, a folder, a link, another
            // user's file) was not made by a launcher: it must not block every start.
            struct stat found
            {
            };
            if (fd >= 0)
                ::close(fd);
            if (::lstat(path.constData(), &found) != 0 || (fd >= 0 && !sameFile(found, opened)))
                continue;
            qWarning("QtSingleApplication: removing %s, which is no lock file", path.constData());
            if (::unlink(path.constData()) != 0 && ::rmdir(path.constData()) != 0)
                return LockOutcome::Unusable;
            continue;
        }
        // The kernel lets go of this lock when its holder ends, however it ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? LockOutcome::Held : LockOutcome::Unusable;
        }
        // A file removed or replaced meanwhile is not the lock everyone else sees.
        struct stat current
        {
        };
        if (::stat(path.constData(), &current) != 0 || !sameFile(current, opened)) {
            ::close(fd);
            continue;
        }
        char previous[LockContentShown];
        const ssize_t length = ::pread(fd, previous, sizeof previous, 0);
        if (length > 0) {
            QString said = QString::fromUtf8(previous, int(length));
            for (QChar &c : said) {
                if (!c.isPrint())
                    c = QLatin1Char(' ');
            }
            m_takenOverLock = said.simplified();
        }
        const QByteArray content = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, content.constData(), size_t(content.size()), 0) < 0)
            qWarning("QtSingleApplication: cannot write %s", path.constData());
        m_lockFd = fd;
        heldLockFd = fd;
        return LockOutcome::Taken;
    }
    return LockOutcome::Unusable;
}

bool QtSingleApplication::isRunning()
{
    if (holdsLock())
        return false;
    if (m_lockPath.isEmpty()) {
        qWarning("QtSingleApplication: no runtime folder, running alone");
        return false;
    }
    const QDeadlineTimer deadline(m_electionTried ? LockWaitMs : 0);
    m_electionTried = true;
    for (;;) {
        switch (tryLock()) {
        case LockOutcome::Taken:
            if (hasReceiver())
                startListening();
            return false;
        case LockOutcome::Unusable:
            // Without a usable lock nobody could ever be elected; run this start alone.
            qWarning("QtSingleApplication: cannot lock %s, running alone", qPrintable(m_lockPath));
            return false;
        case LockOutcome::Held:
            if (deadline.hasExpired())
                return true;
            QThread::msleep(ulong(qMin<qint64>(LockPollMs, deadline.remainingTime())));
            break;
        }
    }
}

void QtSingleApplication::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&QtSingleApplication::messageReceived) && holdsLock())
        startListening();
    QApplication::connectNotify(signal);
}

bool QtSingleApplication::startListening()
{
    if (!holdsLock() || !hasReceiver())
        return false;
    if (!m_listener) {
        m_listener = new SingleInstanceListener;
        m_listener->moveToThread(&m_listenerThread);
        connect(m_listener, &SingleInstanceListener::messagesWaiting, this,
                &QtSingleApplication::deliverTakenMessages, Qt::QueuedConnection);
        m_listenerThread.setObjectName(QStringLiteral("single-instance listener"));
        m_listenerThread.start();
    }
    bool listening = false;
    runOnListenerThread([listener = m_listener, path = m_serverPath, &listening] {
        listening = listener->listen(path);
    });
    return listening;
}

void QtSingleApplication::stopListening()
{
    if (!m_listener)
        return;
    runOnListenerThread([listener = m_listener] { listener->stop(); });
    // Every message acknowledged so far reaches the receivers before this returns.
    deliverTakenMessages();
}

void QtSingleApplication::runOnListenerThread(std::function<void()> task)
{
    struct Completion
    {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
    };
    const auto completion = std::make_shared<Completion>();
    m_listener->post([task = std::move(task), completion] {
        task();
        const std::lock_guard<std::mutex> lock(completion->mutex);
        completion->done = true;
        completion->ran.notify_one();
    });
    // The listener's thread only ever serves sockets, so it comes to the
    // task within milliseconds, as a blocking queued call would.
    std::unique_lock<std::mutex> lock(completion->mutex);
    completion->ran.wait(lock, [&completion] { return completion->done; });
}

void QtSingleApplication::deliverTakenMessages()
{
    if (!m_listener)
        return;
    for (const QString &message : m_listener->takeMessages())
        emit messageReceived(message);
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    // The running instance would wait on its own answer.
    if (holdsLock() || m_serverPath.isEmpty())
        return false;
    const QByteArray frame = SingleInstanceProtocol::frame(m_requestIdentity, message);
    if (quint32(frame.size() - SingleInstanceProtocol::HeaderSize) >
        SingleInstanceProtocol::MaxMessageSize)
        return false;

    const QDeadlineTimer deadline(timeout < 0 ? QDeadlineTimer::Forever
                                              : QDeadlineTimer(qint64(timeout)));
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return false;
    if (socket.write(frame) != frame.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == SingleInstanceProtocol::Acknowledgement;
}
