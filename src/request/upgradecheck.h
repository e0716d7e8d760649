// SPDX-License-Identifier: MIT
// Whether the upgradable-package list names the application's desktop
// package, asked without blocking: the command runs while the start-up goes
// on, and the answer is awaited only where the request is composed.
#pragma once

#include "commandrunner.h"

#include <QObject>
#include <QString>

class UpgradeCheck : public QObject
{
    Q_OBJECT
public:
    explicit UpgradeCheck(QObject *parent = nullptr);
    // A check still running is killed with everything it started, and reaped.
    ~UpgradeCheck() override;

    // The shell command of the check for `package`.
    static QString command(const QString &package);

    // The longest a check runs, even when the launcher is killed: the command
    // runs under coreutils' timeout, which kills the check's process group.
    static constexpr int BoundMs = 20000;

    // Starts the check; the command runs in a process group of its own.
    void start(const QString &package, int boundMs = BoundMs);
    bool isFinished() const;
    // Waits, handling events and sleeping in between, until the check has
    // ended or `timeoutMs` has passed; a check still running then is killed
    // and counts as no upgrade. True when the command printed anything.
    bool upgradeAvailable(int timeoutMs);

signals:
    void finished();

private:
    void kill();

    ApkLauncherSpace::CommandRunner m_runner;
    bool m_finished = true;
};
