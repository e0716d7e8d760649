// SPDX-License-Identifier: MIT
// Adapter for generation 2.1: the 2.0 adapter with a readiness probe after
// the host process is up, and the document browser's desktop entry ensured.
#pragma once

#include "apklaunvandu_2_0.h"

namespace ApkLauncherSpace {

class ApkLaunVandu_2_1 : public ApkLaunVandu_2_0
{
public:
    ApkLaunVandu_2_1(LaunchServiceProxy &launchService, ApkInfo &apkInfo);

    bool checkPreconditions() override;

    // Polls the readiness probe every 100 ms, handling events meanwhile;
    // true as soon as it reports ready, false once timeoutMs have passed.
    bool thread_checkPreconditions(int timeoutMs);
    // Runs the command line through the launch service's "startCmd".
    void threadCall(const QString &commandLine, QString *output, bool *success);
};

} // namespace ApkLauncherSpace
