// SPDX-License-Identifier: MIT
// Runs blocking calls to the environment on worker threads while the calling
// (user-interface) thread keeps handling its events.
#pragma once

#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QDBusInterface;
class QEventLoop;
class QObject;

namespace ApkLauncherSpace {

// Completion state shared by a waiting call and its worker. The worker holds
// it by shared_ptr, so it stays valid after the waiting call has returned.
class WorkerSignal : public std::enable_shared_from_this<WorkerSignal>
{
public:
    // Made on the thread that will wait.
    static std::shared_ptr<WorkerSignal> create();

    // Worker side: marks the work finished and wakes the waiting call at once.
    void finish();
    bool isFinished() const;
    // Worker side: true once the waiting call has given up.
    bool isStopped() const;

    // Handles events until finish() or until timeoutMs have passed on a
    // monotonic clock (negative: no limit). On time-out it raises the stop
    // flag and returns false.
    bool wait(int timeoutMs = -1);

private:
    explicit WorkerSignal(QObject *context);

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stopped{false};
    // Long-lived object of the waiting thread that receives the wake-up.
    QObject *const m_context;
    // Touched only on the waiting thread.
    QEventLoop *m_loop = nullptr;
};

// Starts work on a detached std::thread.
void startWorker(std::function<void()> work);

// Runs work on a worker thread and returns its result once it has finished.
template <typename Result> Result callOnWorker(std::function<Result()> work)
{
    auto signal = WorkerSignal::create();
    auto result = std::make_shared<Result>();
    startWorker([signal, result, work = std::move(work)]() mutable {
        *result = work();
        // The work's captures go before the caller wakes: it may release
        // data they share with it at once.
        work = nullptr;
        signal->finish();
    });
    signal->wait();
    return *result;
}

// Runs the program named by the first blank-separated part of the command
// line with the other parts as its arguments, without a shell. A program
// that cannot start, crashes or is killed after timeoutMs gives exit code -1
// and no output; otherwise its exit code and standard output.
QPair<int, QString> runProcess(const QString &commandLine, int timeoutMs);

// Sends the command line to the launch service's "startCmd" from a worker
// thread. When both pointers are set, success receives whether the reply
// is valid and, if it is, output receives its text.
void callStartCmd(QDBusInterface &launchService, const QString &commandLine, QString *output,
                  bool *success);

} // namespace ApkLauncherSpace
