// SPDX-License-Identifier: MIT
// Waiting for work that runs elsewhere (a process, the launch service)
// while the calling thread keeps handling its events.
#pragma once

#include <QDBusPendingCall>
#include <QEventLoop>
#include <QObject>

#include <functional>
#include <utility>

namespace ApkLauncherSpace {

// Waits for one signal of one object, or for the first emission after
// which `done` holds. Made before the work is started, so that an early
// signal is not missed; wait() then handles events, sleeping in the event
// dispatcher, until the signal has come or the time is up.
class EventWait
{
public:
    template <typename Sender, typename Signal>
    EventWait(const Sender *sender, Signal signal, std::function<bool()> done = {})
    {
        QObject::connect(sender, signal, &m_loop, [this, done = std::move(done)] {
            if (done && !done())
                return;
            m_arrived = true;
            m_loop.quit();
        });
    }
    EventWait(const EventWait &) = delete;
    EventWait &operator=(const EventWait &) = delete;

    // True once the signal has come; false when timeoutMs have passed on a
    // monotonic clock first (negative: no limit).
    bool wait(int timeoutMs = -1);

private:
    QEventLoop m_loop;
    bool m_arrived = false;
};

// Waits for the reply to a call on the bus, handling events meanwhile;
// the bus's reply time-out bounds the wait.
void awaitReply(const QDBusPendingCall &call);

} // namespace ApkLauncherSpace
