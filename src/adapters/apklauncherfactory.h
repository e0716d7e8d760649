// SPDX-License-Identifier: MIT
// Picks the adapter for the environment generation of a request.
#pragma once

class LaunchServiceProxy;

namespace ApkLauncherSpace {

class ApkInfo;
class ApkLauncher;

// A new adapter for the record's generation, owned by the caller, or null
// with errorCode ApkLauncherError. Clears errorCode first.
ApkLauncher *getApkLauncher(LaunchServiceProxy &launchService, ApkInfo &apkInfo);

} // namespace ApkLauncherSpace
