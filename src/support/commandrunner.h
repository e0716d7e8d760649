// SPDX-License-Identifier: MIT
// The one way the launcher runs another program: in a process group of its
// own, bounded in time, its standard output collected, and always reaped.
// The caller learns of the end by a signal, or waits for it with run(),
// handling events meanwhile.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

namespace ApkLauncherSpace {

class CommandRunner : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        // As waitpid reports it: the exit code times 256, or the number of
        // the signal that ended it; -1 when it could not start, was stopped
        // or ran past its time.
        int waitStatus = -1;
        QByteArray output;
    };

    // Whatever is left of a killed command's end: bounded, as SIGKILL cannot
    // be refused.
    static constexpr int ReapMs = 5000;

    explicit CommandRunner(QObject *parent = nullptr);
    // A command still running is killed with everything it started, and
    // reaped.
    ~CommandRunner() override;

    // Starts the program; after timeoutMs (negative: no limit) it is killed
    // with everything it started. finished() follows in every case, also
    // when it cannot start.
    void start(const QString &program, const QStringList &arguments, int timeoutMs);
    // Kills the command with everything it started; finished() follows.
    void stop();
    bool isRunning() const;
    // The outcome once finished() has come.
    Result result() const;

    // Runs the program and returns its outcome, handling events meanwhile.
    static Result run(const QString &program, const QStringList &arguments, int timeoutMs);

signals:
    void finished();

private:
    // Puts the child into a process group of its own before it runs the
    // program.
    class GroupProcess : public QProcess
    {
    protected:
        void setupChildProcess() override;
    };

    void end();

    GroupProcess m_process;
    QTimer m_deadline;
    pid_t m_group = 0;
    QByteArray m_output;
    bool m_running = false;
    bool m_stopped = false;
};

} // namespace ApkLauncherSpace
