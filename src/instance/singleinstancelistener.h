// SPDX-License-Identifier: MIT
// The running instance's end of the single-instance protocol. It lives on a
// thread of its own, so later starts are answered at once even while the
// user-interface thread is busy with a blocking step.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace SingleInstanceProtocol {

// A message travels as a 32-bit big-endian byte count of its text, a 64-bit
// request identity and the UTF-8 text; every message taken is answered with
// one byte. A start that sends its request again after a time-out uses the
// same identity, so the request is queued once.
constexpr int HeaderSize = 12;
constexpr char Acknowledgement = '\x06';
// Far above any command line (the kernel caps one argument at 128 KiB).
constexpr quint32 MaxMessageSize = 1024 * 1024;

QByteArray frame(quint64 identity, const QString &message);

enum class FrameState { Incomplete, Complete, Invalid };
// Reads the header at the start of `bytes`: Complete when the whole message
// is there, with its text's byte count and identity filled in; Invalid for a
// count above MaxMessageSize.
FrameState readHeader(const QByteArray &bytes, quint32 *size, quint64 *identity);

} // namespace SingleInstanceProtocol

class SingleInstanceListener : public QObject
{
    Q_OBJECT
public:
    // Connections read at once; later ones wait, unread, until one of these
    // is done, so memory stays bounded without refusing a start. Only beyond
    // MaxWaitingConnections more is a connection closed unanswered, and its
    // start tries again.
    static constexpr int MaxConnections = 8;
    static constexpr int MaxWaitingConnections = 64;
    // A connection that has not completed a message by then is closed; its
    // start tries again.
    static constexpr int StalledConnectionMs = 5000;
    // How long an ending instance waits for messages that have begun to arrive.
    static constexpr int EndingGraceMs = 200;

    SingleInstanceListener();
    ~SingleInstanceListener() override;

    // Both run on the listener's thread.
    bool listen(const QString &path);
    // Refuses new connections, takes the messages of those already made that
    // complete within the grace, and closes every connection.
    void stop();

    // From any thread: runs the task on the listener's thread, in order.
    // Tasks and messages cross between the threads under a standard mutex
    // rather than in Qt's event queue, so the hand-over is one that thread
    // checkers see.
    void post(std::function<void()> task);
    // From any thread: the messages taken so far, oldest first, each once.
    QStringList takeMessages();

signals:
    // A message has been taken (before it is acknowledged): takeMessages()
    // has something for the owner.
    void messagesWaiting();

private:
    Q_INVOKABLE void runPosted();
    friend class SingleInstanceServer;
    void takeConnection(qintptr descriptor);
    void adopt(qintptr descriptor);
    void adoptWaitingConnections();
    void readConnection(QLocalSocket *socket);
    void dropConnection(QLocalSocket *socket);
    bool rememberIdentity(quint64 identity);

    std::unique_ptr<QLocalServer> m_server;
    struct Connection
    {
        QTimer *stallTimer = nullptr; // closes the connection when it stalls
        int answered = 0;
    };
    QHash<QLocalSocket *, Connection> m_connections;
    // Accepted by the system, not yet read.
    QVector<qintptr> m_waiting;
    // Identities of requests already taken, oldest first, bounded.
    QVector<quint64> m_recentIdentities;
    QSet<quint64> m_knownIdentities;

    std::mutex m_handOver;
    std::deque<std::function<void()>> m_posted;
    QStringList m_taken;
};
