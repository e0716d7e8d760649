// SPDX-License-Identifier: MIT
// One running launcher per user: a kernel-held lock on a file in the user's
// runtime folder elects the running instance, which takes the requests of
// later starts over a local socket beside it.
#pragma once

#include <QApplication>
#include <QString>
#include <QThread>

#include <functional>

class SingleInstanceListener;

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
    // running instance, true when another live process holds the lock.
    bool isRunning();
    // What the lock file held when this instance took it over from a
    // predecessor that ended without letting go; empty otherwise.
    QString takenOverLock() const;
    // Empties the lock file held, as an ordinary end does, for an end that
    // runs no destructor: one by a signal the launcher has handled. Safe from
    // any thread.
    static void emptyLockFile();

    // Hands a message to the running instance; true only once it has
    // acknowledged the message, which means the message is queued for its
    // receivers. A negative time-out waits without limit.
    bool sendMessage(const QString &message, int timeout);

    // The running instance listens once it holds the lock and something is
    // connected to messageReceived, so no message is ever acknowledged that
    // nobody takes. Messages are taken and acknowledged on a thread of their
    // own and delivered on this one.
    bool startListening();
    // The running instance's ending: refuses new connections, takes the
    // messages of those already made that complete in time and delivers them
    // before it returns.
    void stopListening();

signals:
    void messageReceived(const QString &message);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    enum class LockOutcome { Taken, Held, Unusable };
    LockOutcome tryLock();
    bool holdsLock() const;
    bool hasReceiver() const;
    // Runs the task on the listener's thread and returns once it has run.
    void runOnListenerThread(std::function<void()> task);
    void deliverTakenMessages();

    QString m_id;
    bool m_electionTried = false;
    QString m_lockPath;
    QString m_serverPath;
    int m_lockFd = -1;
    // Holds the election's folder open when its socket's path is too long to
    // name directly.
    int m_folderFd = -1;
    QString m_takenOverLock;
    // The same for every try of this start, so a resent request is recognised.
    quint64 m_requestIdentity;
    QThread m_listenerThread;
    SingleInstanceListener *m_listener = nullptr;
};
