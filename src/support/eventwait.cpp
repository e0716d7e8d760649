// SPDX-License-Identifier: MIT
#include "eventwait.h"

#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QTimer>

namespace ApkLauncherSpace {

namespace {

// A little beyond the bus's own reply time-out of 25 s.
constexpr int kReplyBoundMs = 30000;

int remainingMs(const QDeadlineTimer &deadline)
{
    // Never below 1 ms, so a deadline that runs out just after the loop's check still arms the
    // timer.
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

} // namespace

bool EventWait::wait(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                : QDeadlineTimer(timeoutMs, Qt::PreciseTimer));
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    // A timer firing just before the deadline ends a pass without the signal; the loop then
    // re-arms it for what is left.
    while (!m_arrived && !deadline.hasExpired()) {
        if (!deadline.isForever())
            timer.start(remainingMs(deadline));
        m_loop.exec();
    }
    return m_arrived;
}

void awaitReply(const QDBusPendingCall &call)
{
    QDBusPendingCallWatcher watcher(call);
    EventWait answered(&watcher, &QDBusPendingCallWatcher::finished);
    // Skipped when the reply has already come; otherwise gives up after 30 s with the call still
    // pending.
    if (!watcher.isFinished())
        answered.wait(kReplyBoundMs);
}

} // namespace ApkLauncherSpace
