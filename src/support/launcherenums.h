// SPDX-License-Identifier: MIT
// The generation, install-state and error-code enumerations, their name
// strings, and the process-wide error code of the current request.
#pragma once

#include <QString>

// Holds an ApkLauncherSpace::ErrorCode number; zero at start.
extern int errorCode;

namespace ApkLauncherSpace {

enum class VanduVersion : int {
    Unknown = 0,
    Vandu_1_0 = 1,
    Vandu_2_0 = 2,
    Vandu_2_1 = 3,
    Vandu_2_3 = 4,
    Vandu_2_4 = 5,
};

enum class ApkStatus : int {
    Unknown = 0,
    NotInstalled = 1,
    Install = 2,
    InstallFailed = 3,
};

enum class ErrorCode : int {
    Normal = 0,
    ArgumentsError = 1,
    ApkInfoError = 2,
    ApkLauncherError = 3,
    PreconditionsError = 4,
    ApkInstallError = 5,
    VanduVersionError = 6,
    ApkStartErro = 7,
    DBusServiceError = 8,
};

// The translated message the launch sequence shows for a request that ended
// with the code; empty for codes it does not report.
QString errorMessage(ErrorCode value);

// Shorthand for assigning an ErrorCode to the int errorCode.
constexpr int code(ErrorCode value)
{
    return static_cast<int>(value);
}

QString Qt_enumToString(VanduVersion value);
QString Qt_enumToString(ApkStatus value);
QString Qt_enumToString(ErrorCode value);

// Returns the value whose name equals the text exactly, else the fallback.
VanduVersion Qt_stringToEnum(VanduVersion fallback, const QString &name);
ApkStatus Qt_stringToEnum(ApkStatus fallback, const QString &name);
ErrorCode Qt_stringToEnum(ErrorCode fallback, const QString &name);

} // namespace ApkLauncherSpace
