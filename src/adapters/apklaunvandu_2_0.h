// SPDX-License-Identifier: MIT
// Adapter for generation 2.0: the host process shows the environment is up,
// the Android script tool runs as a process, and a table of delivered builds
// decides whether an installed copy is current.
#pragma once

#include "apklauncher.h"

#include <QPair>

namespace ApkLauncherSpace {

class ApkLaunVandu_2_0 : public ApkLauncher
{
public:
    ApkLaunVandu_2_0(LaunchServiceProxy &launchService, ApkInfo &apkInfo);

    bool checkPreconditions() override;
    ApkStatus checkApkStatus() override;
    ApkStatus installApk() override;
    void StartApk() override;

    // Whether the host process runs under an account other than root.
    bool getServicStatus();
    // Runs the package listing into pair; false only without an
    // "androidScript" tool that may run.
    bool getPackList(QPair<int, QString> &pair);
    // The listing's verdict, without looking at delivered APK files.
    ApkStatus getApkStatus();
    // Runs the command line as a process (no shell, killed after timeoutMs)
    // or through the shell (with the shell commands' own bound), handling
    // events meanwhile.
    QPair<int, QString> threadCall(const QString &commandLine, bool asProcess, int timeoutMs);

private:
    // The script tool with the sub-command's words after its own, as a
    // process, its program the absolute path the check resolved.
    static QPair<int, QString> runScript(const TrustedProgram::Command &script,
                                         const QStringList &subcommand, int timeoutMs);
};

} // namespace ApkLauncherSpace
