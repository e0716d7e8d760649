// SPDX-License-Identifier: MIT
#include "singleinstancelistener.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace SingleInstanceProtocol {

QByteArray frame(quint64 identity, const QString &message)
{
    const QByteArray text = message.toUtf8();
    QByteArray bytes(HeaderSize, '\0');
    qToBigEndian<quint32>(quint32(text.size()), bytes.data());
    qToBigEndian<quint64>(identity, bytes.data() + 4);
    return bytes + text;
}

FrameState readHeader(const QByteArray &bytes, quint32 *size, quint64 *identity)
{
    if (bytes.size() < HeaderSize)
        return FrameState::Incomplete;
    *size = qFromBigEndian<quint32>(bytes.constData());
    if (*size > MaxMessageSize)
        return FrameState::Invalid;
    *identity = qFromBigEndian<quint64>(bytes.constData() + 4);
    return bytes.size() - HeaderSize < qint64(*size) ? FrameState::Incomplete
                                                     : FrameState::Complete;
}

} // namespace SingleInstanceProtocol

using namespace SingleInstanceProtocol;

// Hands the listener the bare descriptor, so a connection that has to wait
// is not read into memory meanwhile.
class SingleInstanceServer : public QLocalServer
{
public:
    explicit SingleInstanceServer(SingleInstanceListener *listener)
        : m_listener(listener)
    {
    }

protected:
    void incomingConnection(quintptr descriptor) override
    {
        m_listener->takeConnection(qintptr(descriptor));
    }

private:
    SingleInstanceListener *m_listener;
};

namespace {

constexpr int RememberedIdentities = 256;

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

} // namespace

SingleInstanceListener::SingleInstanceListener() = default;

SingleInstanceListener::~SingleInstanceListener()
{
    stop();
}

bool SingleInstanceListener::listen(const QString &path)
{
    if (m_server && m_server->isListening())
        return true;
    m_server = std::make_unique<SingleInstanceServer>(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The socket belongs to the lock holder: one found now was left by an
    // instance that was killed.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        qWarning("QtSingleApplication: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(m_server->errorString()));
        m_server.reset();
        return false;
    }
    return true;
}

void SingleInstanceListener::takeConnection(qintptr descriptor)
{
    if (m_connections.size() < MaxConnections) {
        adopt(descriptor);
    } else if (m_waiting.size() < MaxWaitingConnections) {
        m_waiting.append(descriptor);
    } else {
        ::close(int(descriptor));
    }
}

void SingleInstanceListener::adopt(qintptr descriptor)
{
    auto *socket = new QLocalSocket(this);
    // One whole message at most is held for a connection.
    socket->setReadBufferSize(HeaderSize + MaxMessageSize);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    auto *stallTimer = new QTimer(socket);
    stallTimer->setSingleShot(true);
    stallTimer->setInterval(StalledConnectionMs);
    connect(stallTimer, &QTimer::timeout, this, [this, socket] { dropConnection(socket); });
    stallTimer->start();
    m_connections.insert(socket, {stallTimer, 0});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readConnection(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropConnection(socket); });
    // Bytes that came with the connection raise no further notification.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            this,
            [this, alive = QPointer<QLocalSocket>(socket)] {
                if (alive)
                    readConnection(alive);
            },
            Qt::QueuedConnection);
}

void SingleInstanceListener::adoptWaitingConnections()
{
    while (!m_waiting.isEmpty() && m_connections.size() < MaxConnections)
        adopt(m_waiting.takeFirst());
}

void SingleInstanceListener::dropConnection(QLocalSocket *socket)
{
    if (!m_connections.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    adoptWaitingConnections();
}

bool SingleInstanceListener::rememberIdentity(quint64 identity)
{
    if (m_knownIdentities.contains(identity))
        return false;
    m_knownIdentities.insert(identity);
    m_recentIdentities.append(identity);
    if (m_recentIdentities.size() > RememberedIdentities)
        m_knownIdentities.remove(m_recentIdentities.takeFirst());
    return true;
}

void SingleInstanceListener::readConnection(QLocalSocket *socket)
{
    for (;;) {
        if (!m_connections.contains(socket))
            return;
        // The socket holds at most one whole message (its read buffer's size).
        const QByteArray available = socket->peek(socket->bytesAvailable());
        quint32 size = 0;
        quint64 identity = 0;
        const FrameState state = readHeader(available, &size, &identity);
        if (state == FrameState::Invalid) {
            dropConnection(socket);
            return;
        }
        if (state == FrameState::Incomplete)
            return;
        const QString message = QString::fromUtf8(available.constData() + HeaderSize, int(size));
        socket->skip(HeaderSize + size);
        // A request sent again after its start gave up waiting is already queued.
        if (rememberIdentity(identity)) {
            {
                const std::lock_guard<std::mutex> lock(m_handOver);
                m_taken << message;
            }
            emit messagesWaiting();
        }
        socket->write(&Acknowledgement, 1);
        socket->flush();
        // A peer that has gone makes the write fail, which drops the connection.
        const auto connection = m_connections.find(socket);
        if (connection == m_connections.end())
            return;
        ++connection->answered;
        connection->stallTimer->start();
    }
}

void SingleInstanceListener::post(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(m_handOver);
        m_posted.push_back(std::move(task));
    }
    // By name: the call carries nothing, so nothing crosses in Qt's queue.
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void SingleInstanceListener::runPosted()
{
    std::deque<std::function<void()>> tasks;
    {
        const std::lock_guard<std::mutex> lock(m_handOver);
        tasks.swap(m_posted);
    }
    // The last task may delete this listener: nothing of it is touched after.
    for (const std::function<void()> &task : tasks)
        task();
}

QStringList SingleInstanceListener::takeMessages()
{
    const std::lock_guard<std::mutex> lock(m_handOver);
    QStringList taken;
    taken.swap(m_taken);
    return taken;
}

void SingleInstanceListener::stop()
{
    if (!m_server)
        return;
    // Take the connections the system has already queued, so those starts
    // are answered rather than reset when the server closes.
    for (;;) {
        bool timedOut = false;
        m_server->waitForNewConnection(0, &timedOut);
        if (timedOut || !m_server->isListening())
            break;
    }
    m_server.reset();
    while (!m_waiting.isEmpty())
        adopt(m_waiting.takeFirst());

    const QDeadlineTimer grace(EndingGraceMs);
    const QList<QLocalSocket *> sockets = m_connections.keys();
    for (QLocalSocket *raw : sockets) {
        const QPointer<QLocalSocket> socket(raw);
        for (;;) {
            readConnection(socket);
            if (!socket || !m_connections.contains(socket))
                break;
            if (socket->bytesAvailable() == 0 && m_connections.value(socket).answered > 0) {
                // Everything it sent is answered: let the start read that and go.
                m_connections.remove(socket);
                socket->disconnect(this);
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                socket->disconnectFromServer();
                break;
            }
            if (!socket->waitForReadyRead(remainingMs(grace)))
                break;
        }
        // Closed without an answer: its start tries again and finds this
        // instance listening anew or the lock free.
        if (socket && m_connections.contains(socket))
            dropConnection(socket);
    }
}
