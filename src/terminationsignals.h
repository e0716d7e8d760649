// SPDX-License-Identifier: MIT
// SIGTERM, SIGINT and SIGHUP end the launcher as they always did, but only
// after the processes it started are ended: nothing of it is left running.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // `beforeEnd` runs on this object's thread, from its event handling, once
    // one of the signals has come; then the signal ends the process by its
    // default action. A signal ignored when the process began stays ignored.
    explicit TerminationSignals(std::function<void()> beforeEnd, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    void takeSignal();

    std::function<void()> m_beforeEnd;
    QSocketNotifier *m_notifier = nullptr;
};
