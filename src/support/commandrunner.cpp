// SPDX-License-Identifier: MIT
#include "commandrunner.h"

#include "eventwait.h"
#include "processgroups.h"

#include <csignal>
#include <unistd.h>

namespace ApkLauncherSpace {

void CommandRunner::GroupProcess::setupChildProcess()
{
    ::setpgid(0, 0);
}

CommandRunner::CommandRunner(QObject *parent)
    : QObject(parent)
{
    // Standard error stays the launcher's, so a tool's complaint reaches the
    // same place as the launcher's own.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &CommandRunner::stop);
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_output += m_process.readAllStandardOutput(); });
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &CommandRunner::end);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A program that never ran reports no finish.
        if (error == QProcess::FailedToStart)
            end();
    });
}

CommandRunner::~CommandRunner()
{
    if (!m_running)
        return;
    EventWait ended(this, &CommandRunner::finished);
    stop();
    ended.wait(ReapMs);
}

void CommandRunner::start(const QString &program, const QStringList &arguments, int timeoutMs)
{
    if (m_running)
        return;
    m_output.clear();
    m_stopped = false;
    m_running = true;
    m_process.start(program, arguments, QIODevice::ReadWrite);
    // Nothing is written to a command: an early end of its input keeps one
    // that reads it from waiting for its time-out.
    m_process.closeWriteChannel();
    m_group = pid_t(m_process.processId());
    if (m_group > 0)
        ProcessGroups::add(m_group);
    if (m_running && timeoutMs >= 0)
        m_deadline.start(timeoutMs);
}

void CommandRunner::stop()
{
    if (!m_running || m_process.state() == QProcess::NotRunning)
        return;
    m_stopped = true;
    if (m_group > 0)
        ::kill(-m_group, SIGKILL);
    // The program itself, should it not have made its group yet.
    m_process.kill();
}

bool CommandRunner::isRunning() const
{
    return m_running;
}

CommandRunner::Result CommandRunner::result() const
{
    Result outcome;
    if (m_running || m_stopped || m_process.error() == QProcess::FailedToStart)
        return outcome;
    if (m_process.exitStatus() == QProcess::CrashExit)
        outcome.waitStatus = m_process.exitCode() & 0x7f;
    else
        outcome.waitStatus = (m_process.exitCode() & 0xff) << 8;
    outcome.output = m_output;
    return outcome;
}

CommandRunner::Result CommandRunner::run(const QString &program, const QStringList &arguments,
                                         int timeoutMs)
{
    CommandRunner runner;
    EventWait ended(&runner, &CommandRunner::finished);
    runner.start(program, arguments, timeoutMs);
    if (runner.isRunning())
        ended.wait(timeoutMs < 0 ? -1 : timeoutMs + ReapMs);
    return runner.result();
}

void CommandRunner::end()
{
    if (!m_running)
        return;
    m_deadline.stop();
    m_output += m_process.readAllStandardOutput();
    if (m_group > 0)
        ProcessGroups::remove(m_group);
    m_group = 0;
    m_running = false;
    emit finished();
}

} // namespace ApkLauncherSpace
