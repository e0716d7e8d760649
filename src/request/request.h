// SPDX-License-Identifier: MIT
// The request string: one launch request as text, also the message that a
// later start hands to the running instance.
#pragma once

#include <QString>

namespace LaunchRequest {

constexpr const char separator[] = "####";
constexpr const char updateMarker[] = "showBox";

struct Fields
{
    QString package;
    QString startCommand;
    // Empty when the request names none; the record then uses the package.
    QString androidPackage;
    // Whether the Android package was given in the request rather than derived.
    bool androidPackageGiven = false;
    // Whether the request carries the update marker.
    bool marked = false;
};

// Joins the fields; androidPackage is appended as the last field only when
// appendAndroidPackage is true (it may then be empty).
QString compose(const QString &package, const QString &startCommand, bool upgradeAvailable,
                bool appendAndroidPackage = false, const QString &androidPackage = QString());

// Splits a request; false for a string with fewer than two fields.
bool parse(const QString &request, Fields *fields);

// Both names also name files and folders, which hold at most 255 bytes; a
// longer name would only slow every start down (the upgrade check's grep).
constexpr int maxNameLength = 255;

// Lower-case letters, digits, "+", "-", "."; two to maxNameLength; starting
// with a letter or digit.
bool isValidPackageName(const QString &name);
// Dot-separated segments of letters, digits and "_", each starting with a
// letter; at most maxNameLength.
bool isValidAndroidPackageName(const QString &name);
// The package name, and the Android package where the request gives one.
bool isValid(const Fields &fields);

} // namespace LaunchRequest
