// SPDX-License-Identifier: MIT
#include "request.h"

#include <QStringList>

namespace LaunchRequest {

// Fields go in this order: package, start command, the marker when an upgrade is available, then
// the Android package when asked for. For example, package "pkg", command "run", an upgrade and
// Android package "com.a" give pkg####run####showBox####com.a; with no upgrade they give
// pkg####run####com.a.
QString compose(const QString &package, const QString &startCommand, bool upgradeAvailable,
                bool appendAndroidPackage, const QString &androidPackage)
{
    QStringList fields{package, startCommand};
    if (upgradeAvailable)
        fields << QLatin1String(updateMarker);
    // An empty third field keeps an Android package spelled like the marker
    // from being read as the marker.
    if (appendAndroidPackage && !upgradeAvailable && androidPackage == QLatin1String(updateMarker))
        fields << QString();
    if (appendAndroidPackage)
        fields << androidPackage;
    return fields.join(QLatin1String(separator));
}

// Empty parts are kept, so the field count decides the layout. Three fields whose third is the
// marker leave the Android package derived from the package. Any other three fields, or four, take
// the last field as the given Android package. Five or more set only package, command and marked.
// The output is written only when true is returned.
bool parse(const QString &request, Fields *fields)
{
    const QStringList parts =
        request.split(QLatin1String(separator), Qt::KeepEmptyParts, Qt::CaseSensitive);
    const int n = parts.size();
    if (n < 2)
        return false;

    Fields result;
    result.package = parts.at(0);
    result.startCommand = parts.at(1);
    result.marked = n >= 3 && parts.at(2) == QLatin1String(updateMarker);
    if (n == 3 && result.marked) {
        result.androidPackage = parts.at(0);
    } else if (n == 3) {
        result.androidPackage = parts.at(2);
        result.androidPackageGiven = true;
    } else if (n == 4) {
        result.androidPackage = parts.at(3);
        result.androidPackageGiven = true;
    }
    *fields = result;
    return true;
}

bool isValidPackageName(const QString &name)
{
    // Size counts UTF-16 units, and the character tests below accept ASCII only, so "a" and "-x"
    // fail and "0ad" passes.
    if (name.size() < 2 || name.size() > maxNameLength)
        return false;
    const auto isLowerAlnum = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    };
    if (!isLowerAlnum(name.at(0)))
        return false;
    for (const QChar c : name) {
        if (!isLowerAlnum(c) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return false;
    }
    return true;
}

bool isValidAndroidPackageName(const QString &name)
{
    if (name.size() > maxNameLength)
        return false;
    const auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    // An empty name splits into one empty segment and fails, as do "com..x", "x." and "1com";
    // "com.example_1" passes.
    const QStringList segments = name.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (const QString &segment : segments) {
        if (segment.isEmpty() || !isAsciiLetter(segment.at(0)))
            return false;
        for (const QChar c : segment) {
            const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
            if (!isAsciiLetter(c) && !digit && c != QLatin1Char('_'))
                return false;
        }
    }
    return true;
}

bool isValid(const Fields &fields)
{
    // A given but empty Android package, as in pkg####run####, still passes.
    if (!isValidPackageName(fields.package))
        return false;
    // An empty Android package falls back to the package name.
    return !fields.androidPackageGiven || fields.androidPackage.isEmpty() ||
           isValidAndroidPackageName(fields.androidPackage);
}

} // namespace LaunchRequest
