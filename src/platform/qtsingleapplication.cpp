#include "platform/qtsingleapplication.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>

#include <climits>

namespace {

// A message travels as a 32-bit big-endian byte count and its UTF-8 text;
// the running instance answers every message it has taken with one byte.
constexpr int HeaderSize = 4;
constexpr char Acknowledgement = '\x06';
// Far above any command line; a larger count means a broken or hostile peer.
constexpr quint32 MaxMessageSize = 16 * 1024 * 1024;
// How long an ending instance waits for messages that have begun to arrive.
constexpr int EndingGraceMs = 200;
// A start that finds the lock taken again (its message having been refused)
// waits this long before saying so, so a caller that loops around the
// election does not spin. The first look does not wait: the common case is a
// running instance that answers at once.
constexpr int LockWaitMs = 100;

int remainingMs(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime();
    return left < 0 ? -1 : int(qMin<qint64>(left, INT_MAX));
}

} // namespace

QtSingleApplication::QtSingleApplication(const QString &id, int &argc, char **argv)
    : QApplication(argc, argv)
    , m_id(id)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty()) {
        m_lockPath = folder + QLatin1Char('/') + id + QLatin1String(".lock");
        m_serverPath = folder + QLatin1Char('/') + id + QLatin1String(".socket");
    }
}

QtSingleApplication::~QtSingleApplication()
{
    const QList<QLocalSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QLocalSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
    m_server.reset();
    m_lock.reset();
}

QString QtSingleApplication::id() const
{
    return m_id;
}

bool QtSingleApplication::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

bool QtSingleApplication::isRunning()
{
    if (holdsLock())
        return false;
    if (m_lockPath.isEmpty()) {
        qWarning("QtSingleApplication: no runtime folder, running alone");
        return false;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Only a dead owner makes the lock stale: a long-running instance keeps it.
    m_lock->setStaleLockTime(0);
    const int waitMs = m_electionTried ? LockWaitMs : 0;
    m_electionTried = true;
    if (!m_lock->tryLock(waitMs)) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return true;
        // Without a usable lock nobody could ever be elected; run this start alone.
        qWarning("QtSingleApplication: cannot create %s, running alone", qPrintable(m_lockPath));
        return false;
    }
    startListening();
    return false;
}

bool QtSingleApplication::startListening()
{
    if (!holdsLock())
        return false;
    if (!m_server) {
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server.get(), &QLocalServer::newConnection, this,
                &QtSingleApplication::adoptPendingConnections);
    }
    if (m_server->isListening())
        return true;
    // The socket belongs to the lock holder: one found now was left by an
    // instance that was killed.
    QLocalServer::removeServer(m_serverPath);
    if (!m_server->listen(m_serverPath)) {
        qWarning("QtSingleApplication: cannot listen on %s: %s", qPrintable(m_serverPath),
                 qPrintable(m_server->errorString()));
        return false;
    }
    return true;
}

void QtSingleApplication::adoptPendingConnections()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        socket->setParent(this);
        m_connections.insert(socket, Connection());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readConnection(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void QtSingleApplication::readConnection(QLocalSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    // A receiver that processes events may bring us back here; the outer
    // call goes on with what has been appended.
    if (it->delivering)
        return;
    it->delivering = true;

    QPointer<QLocalSocket> alive(socket);
    for (;;) {
        it = m_connections.find(socket);
        if (!alive || it == m_connections.end())
            return;
        if (it->buffer.size() < HeaderSize)
            break;
        const quint32 size = qFromBigEndian<quint32>(it->buffer.constData());
        if (size > MaxMessageSize) {
            m_connections.erase(it);
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (quint32(it->buffer.size()) - HeaderSize < size)
            break;
        const QString message = QString::fromUtf8(it->buffer.constData() + HeaderSize, int(size));
        it->buffer.remove(0, HeaderSize + int(size));

        emit messageReceived(message);

        it = m_connections.find(socket);
        if (!alive || it == m_connections.end())
            return;
        ++it->delivered;
        // The sender ends as soon as it reads this, so it must not wait for
        // the next turn of our event processing.
        socket->write(&Acknowledgement, 1);
        socket->flush();
    }
    it->delivering = false;
}

void QtSingleApplication::stopListening()
{
    if (!m_server || !m_server->isListening())
        return;
    // Take the connections the system has already queued, so those starts
    // are answered rather than reset when the server closes.
    for (;;) {
        bool timedOut = false;
        m_server->waitForNewConnection(0, &timedOut);
        if (timedOut || !m_server->isListening())
            break;
    }
    adoptPendingConnections();
    m_server->close();

    const QDeadlineTimer grace(EndingGraceMs);
    const QList<QLocalSocket *> sockets = m_connections.keys();
    for (QLocalSocket *raw : sockets) {
        const QPointer<QLocalSocket> socket(raw);
        for (;;) {
            if (!socket || !m_connections.contains(socket))
                break;
            readConnection(socket);
            if (!socket || !m_connections.contains(socket))
                break;
            const Connection &state = m_connections[socket];
            if (state.buffer.isEmpty() && state.delivered > 0) {
                socket->flush();
                socket->disconnectFromServer();
                break;
            }
            if (!socket->waitForReadyRead(remainingMs(grace))) {
                // Closed without an answer: its sender tries again and finds
                // either this instance listening anew or the lock free.
                if (socket) {
                    m_connections.remove(socket);
                    socket->abort();
                    socket->deleteLater();
                }
                break;
            }
        }
    }
}

bool QtSingleApplication::sendMessage(const QString &message, int timeout)
{
    // The running instance would wait on its own answer.
    if (holdsLock() || m_serverPath.isEmpty())
        return false;
    const QByteArray text = message.toUtf8();
    if (quint32(text.size()) > MaxMessageSize)
        return false;

    const QDeadlineTimer deadline(timeout < 0 ? QDeadlineTimer::Forever
                                              : QDeadlineTimer(qint64(timeout)));
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return false;

    QByteArray frame(HeaderSize, '\0');
    qToBigEndian<quint32>(quint32(text.size()), frame.data());
    frame += text;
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
    return socket.getChar(&answer) && answer == Acknowledgement;
}
