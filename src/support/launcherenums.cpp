// SPDX-License-Identifier: MIT
#include "launcherenums.h"

#include <QObject>

#include <array>

// Process-wide current error code, read by outLog; it starts at 0, the value nameOf maps to
// "Normal".
int errorCode = 0;

namespace ApkLauncherSpace {

namespace {

// Names indexed by the enumerator's number; they are keys of the settings
// files and appear in the error log, so their spelling is fixed.
constexpr std::array<const char *, 6> versionNames = {
    "Unknown", "Vandu_1_0", "Vandu_2_0", "Vandu_2_1", "Vandu_2_3", "Vandu_2_4",
};

// Index order must match ApkStatus's numbering, as both look-ups convert by position.
constexpr std::array<const char *, 4> statusNames = {
    "Unknown",
    "NotInstalled",
    "Install",
    "InstallFailed",
};

// errorNames[5] is "ApkInstallError", so ErrorCode value 5 logs under that name and reads back as
// 5.
constexpr std::array<const char *, 9> errorNames = {
    "Normal",
    "ArgumentsError",
    "ApkInfoError",
    "ApkLauncherError",
    "PreconditionsError",
    "ApkInstallError",
    "VanduVersionError",
    "ApkStartErro",
    "DBusServiceError",
};

// An empty string for any value outside the table, e.g. 9 for errorNames or -1, rather than a read
// past the array.
template <typename Names> QString nameOf(const Names &names, int value)
{
    if (value < 0 || value >= static_cast<int>(names.size()))
        return QString();
    return QString::fromLatin1(names[static_cast<std::size_t>(value)]);
}

// Linear, case-sensitive match against the table; the index of the first equal name is the
// enumerator, and an unknown or empty name yields fallback.
template <typename Enum, typename Names>
Enum valueOf(const Names &names, Enum fallback, const QString &name)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return fallback;
}

} // namespace

QString Qt_enumToString(VanduVersion value)
{
    return nameOf(versionNames, static_cast<int>(value));
}

QString errorMessage(ErrorCode value)
{
    // VanduVersionError shares ApkLauncherError's message; every code not listed here gets an
    // empty string.
    switch (value) {
    case ErrorCode::ApkInfoError:
        return QObject::tr("apk attributes error");
    case ErrorCode::ApkLauncherError:
    case ErrorCode::VanduVersionError:
        return QObject::tr("Failed to create apklauncher");
    case ErrorCode::PreconditionsError:
        return QObject::tr(
            "Errors occurred in the Android environment, please restart your computer");
    case ErrorCode::ApkInstallError:
        return QObject::tr("Installation failed");
    case ErrorCode::ApkStartErro:
        return QObject::tr("Failed to start the app");
    default:
        return QString();
    }
}

QString Qt_enumToString(ApkStatus value)
{
    return nameOf(statusNames, static_cast<int>(value));
}

QString Qt_enumToString(ErrorCode value)
{
    return nameOf(errorNames, static_cast<int>(value));
}

// Keeps the caller's fallback when a settings value names no known version, e.g. "Vandu_3_0".
VanduVersion Qt_stringToEnum(VanduVersion fallback, const QString &name)
{
    return valueOf(versionNames, fallback, name);
}

ApkStatus Qt_stringToEnum(ApkStatus fallback, const QString &name)
{
    return valueOf(statusNames, fallback, name);
}

ErrorCode Qt_stringToEnum(ErrorCode fallback, const QString &name)
{
    return valueOf(errorNames, fallback, name);
}

} // namespace ApkLauncherSpace
