// SPDX-License-Identifier: MIT
#include "apklauncherfactory.h"

#include "apkinfo.h"
#include "apklaunvandu_1_0.h"
#include "apklaunvandu_2_0.h"
#include "apklaunvandu_2_1.h"

namespace ApkLauncherSpace {

// Maps the record's generation to its adapter; this is the one place where a request chooses
// between 1.0, 2.0 and 2.1.
ApkLauncher *getApkLauncher(LaunchServiceProxy &launchService, ApkInfo &apkInfo)
{
    // Reset on each request so that an error from an earlier one does not fail this one.
    errorCode = code(ErrorCode::Normal);
    switch (apkInfo.version) {
    case VanduVersion::Vandu_1_0:
        return new ApkLaunVandu_1_0(launchService, apkInfo);
    case VanduVersion::Vandu_2_0:
        return new ApkLaunVandu_2_0(launchService, apkInfo);
    case VanduVersion::Vandu_2_1:
        return new ApkLaunVandu_2_1(launchService, apkInfo);
    default:
        errorCode = code(ErrorCode::ApkLauncherError);
        return nullptr;
    }
}

} // namespace ApkLauncherSpace
