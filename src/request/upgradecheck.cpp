// SPDX-License-Identifier: MIT
#include "upgradecheck.h"

#include "processes.h"
#include "processgroups.h"

#include <QEventLoop>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int reapTimeoutMs = 5000;

} // namespace

void UpgradeCheck::GroupProcess::setupChildProcess()
{
    ::setpgid(0, 0);
}

UpgradeCheck::UpgradeCheck(QObject *parent)
    : QObject(parent)
{
    // Standard error stays the launcher's, as for every other shell command.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setInputChannelMode(QProcess::ForwardedInputChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_output += m_process.readAllStandardOutput(); });
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { end(); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end();
    });
}

UpgradeCheck::~UpgradeCheck()
{
    kill();
}

QString UpgradeCheck::command(const QString &package)
{
    return QStringLiteral("apt list --upgradable|grep -F -e %1")
        .arg(publisherFunc::shellQuote(package));
}

void UpgradeCheck::start(const QString &package, int boundMs)
{
    kill();
    m_output.clear();
    m_finished = false;
    // timeout leads the check's own group, so its kill at the bound reaches
    // everything the shell started, and it needs the launcher no more.
    m_process.start(QStringLiteral("timeout"),
                    {QStringLiteral("--signal=KILL"), QString::number(boundMs / 1000.0, 'f', 3),
                     QStringLiteral("/bin/sh"), QStringLiteral("-c"), command(package)},
                    QIODevice::ReadOnly);
    m_group = pid_t(m_process.processId());
    ProcessGroups::add(m_group);
}

bool UpgradeCheck::isFinished() const
{
    return m_finished;
}

bool UpgradeCheck::upgradeAvailable(int timeoutMs)
{
    if (!m_finished) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &UpgradeCheck::finished, &loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
        loop.exec();
    }
    if (!m_finished) {
        qWarning("upgrade check still running after %d ms; taken as no upgrade", timeoutMs);
        kill();
        return false;
    }
    // Text up to a NUL byte counts, as for every other command's output.
    return !m_output.isEmpty() && m_output.at(0) != '\0';
}

void UpgradeCheck::end()
{
    if (m_finished)
        return;
    m_output += m_process.readAllStandardOutput();
    m_finished = true;
    ProcessGroups::remove(m_group);
    emit finished();
}

void UpgradeCheck::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const qint64 group = m_process.processId();
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    // The shell itself, should it not have made its group yet.
    m_process.kill();
    m_process.waitForFinished(reapTimeoutMs);
    ProcessGroups::remove(m_group);
    m_finished = true;
}
