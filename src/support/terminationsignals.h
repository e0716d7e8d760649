// SPDX-License-Identifier: MIT
// SIGTERM, SIGINT and SIGHUP end the launcher as they always did, but only
// after the processes it started are ended: nothing of it is left running.
#pragma once

#include <QThread>

#include <functional>

class TerminationSignals
{
public:
    // `beforeEnd` runs once one of the signals has come, on a thread of its
    // own, so a user-interface thread blocked in a step does not hold it up;
    // then the signal ends the process by its default action. A signal
    // ignored when the process began stays ignored.
    explicit TerminationSignals(std::function<void()> beforeEnd);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

private:
    QThread m_thread;
};
