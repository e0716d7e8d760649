// SPDX-License-Identifier: MIT
// Adapter for generation 1.0: a systemd user unit is the environment, and
// listing and installing go through the launch service's "startCmd".
#pragma once

#include "apklauncher.h"

namespace ApkLauncherSpace {

// The state getServicStatus reports for the output of the unit's status
// query (its "Active:" line) at the time `now`, in seconds since the epoch:
// the first date and time in it, read as local time, is the activation time;
// a unit active for at most comingUpSeconds is still coming up.
int activeLineState(const QString &statusOutput, quint32 now,
                    quint32 comingUpSeconds = EnvironmentWaits().unitComingUpSeconds);

class ApkLaunVandu_1_0 : public ApkLauncher
{
public:
    ApkLaunVandu_1_0(LaunchServiceProxy &launchService, ApkInfo &apkInfo);

    bool checkPreconditions() override;
    ApkStatus checkApkStatus() override;
    ApkStatus installApk() override;
    void StartApk() override;

    // 0: active for longer than it takes to come up (10 s), or since a time
    // in the future: ready; 1: active for less time than that, or no "service" attribute
    // (ApkInfoError); -1: no activation time: not active.
    int getServicStatus();
    void startService();
    // Runs the command line through the launch service's "startCmd".
    void threadCall(const QString &commandLine, QString *output, bool *success);
};

} // namespace ApkLauncherSpace
