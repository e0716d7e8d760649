// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusContext>
#include <QObject>

class Journal;
class Knobs;
class QDBusConnection;
class QDBusMessage;

// The environment's launch service: runs command lines for the launcher,
// removes delivered APK files and records every call in the journal. Its
// LaunchServiceAdaptor puts these methods on the bus.
class LaunchService : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    LaunchService(const Journal &journal, const Knobs &knobs, QObject *parent = nullptr);

public slots:
    QString startCmd(const QString &command, int pid);
    void removeApk(const QString &package, int pid);
    void quit();

private:
    // Counts the call and ends the process without a reply when the knob says so.
    void countCall();
    // The connection is taken while the call is current: afterwards the context is gone.
    void replyLater(QDBusConnection bus, const QDBusMessage &reply);

    const Journal &journal_;
    const Knobs &knobs_;
    int calls_ = 0;
};
