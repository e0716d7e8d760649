// SPDX-License-Identifier: MIT
#include "upgradecheck.h"

#include "eventwait.h"
#include "processes.h"

UpgradeCheck::UpgradeCheck(QObject *parent)
    : QObject(parent)
{
    connect(&m_runner, &ApkLauncherSpace::CommandRunner::finished, this, [this] {
        m_finished = true;
        emit finished();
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
    m_finished = false;
    // timeout leads the check's own group, so its kill at the bound reaches
    // everything the shell started, and it needs the launcher no more.
    m_runner.start(QStringLiteral("timeout"),
                   {QStringLiteral("--signal=KILL"), QString::number(boundMs / 1000.0, 'f', 3),
                    QStringLiteral("/bin/sh"), QStringLiteral("-c"), command(package)},
                   boundMs + ApkLauncherSpace::CommandRunner::ReapMs);
}

bool UpgradeCheck::isFinished() const
{
    return m_finished;
}

bool UpgradeCheck::upgradeAvailable(int timeoutMs)
{
    if (!m_finished) {
        ApkLauncherSpace::EventWait ended(this, &UpgradeCheck::finished);
        ended.wait(timeoutMs);
    }
    if (!m_finished) {
        qWarning("upgrade check still running after %d ms; taken as no upgrade", timeoutMs);
        kill();
        return false;
    }
    // Text up to a NUL byte counts, as for every other command's output.
    const QByteArray output = m_runner.result().output;
    return !output.isEmpty() && output.at(0) != '\0';
}

void UpgradeCheck::kill()
{
    if (!m_runner.isRunning())
        return;
    ApkLauncherSpace::EventWait ended(&m_runner, &ApkLauncherSpace::CommandRunner::finished);
    m_runner.stop();
    ended.wait(ApkLauncherSpace::CommandRunner::ReapMs);
    m_finished = true;
}
