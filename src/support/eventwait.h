// SPDX-License-Identifier: MIT
// Waiting for work that runs elsewhere (a pooled thread, a process, the
// launch service) while the calling thread keeps handling its events.
#pragma once

#include <QEventLoop>
#include <QFutureWatcher>
#include <QObject>
#include <QPair>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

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

// Runs work on Qt's thread pool and returns its result once it has finished;
// the calling thread handles its events meanwhile and wakes at once.
template <typename Work> auto runOffThread(Work work) -> decltype(work())
{
    using Result = decltype(work());
    QFutureWatcher<Result> watcher;
    EventWait finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    finished.wait();
    return watcher.result();
}

// Runs the program named by the first blank-separated part of the command
// line with the other parts as its arguments, without a shell, handling
// events meanwhile. A program that cannot start, crashes or is killed after
// timeoutMs gives exit code -1 and no output; otherwise its exit code and
// standard output.
QPair<int, QString> runProcess(const QString &commandLine, int timeoutMs);
// The same for a program and its arguments given apart.
QPair<int, QString> runProcess(const QString &program, const QStringList &arguments, int timeoutMs);

} // namespace ApkLauncherSpace
