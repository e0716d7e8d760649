// One running launcher per user: a lock file in the user's runtime folder
// elects the running instance, which takes the requests of later starts
// over a local socket beside it.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(const QString &id, int &argc, char **argv);
    // Stops listening before the lock goes, so a successor's socket is never
    // removed by this instance.
    ~QtSingleApplication() override;

    QString id() const;

    // The election: false when this process is (or has just become) the
    // running instance, true when another process holds the lock.
    bool isRunning();

    // Hands a message to the running instance; true only once it has
    // acknowledged the message, after its receivers have taken it. A negative
    // time-out waits without limit.
    bool sendMessage(const QString &message, int timeout);

    // The running instance's ending: refuses new connections, answers those
    // already accepted and refuses the ones that do not complete in time.
    void stopListening();
    bool startListening();

signals:
    void messageReceived(const QString &message);

private:
    struct Connection
    {
        QByteArray buffer;
        int delivered = 0;
        bool delivering = false;
    };

    void adoptPendingConnections();
    void readConnection(QLocalSocket *socket);
    bool holdsLock() const;

    QString m_id;
    bool m_electionTried = false;
    QString m_lockPath;
    QString m_serverPath;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QHash<QLocalSocket *, Connection> m_connections;
};
