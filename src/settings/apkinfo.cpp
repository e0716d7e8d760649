// SPDX-License-Identifier: MIT
#include "apkinfo.h"

#include "files.h"

#include <QJsonObject>
#include <QJsonValue>

#include <utility>

namespace ApkLauncherSpace {

ApkInfo::ApkInfo(const VanduVersion &version, const QString &package, const QString &startCommand,
                 QString androidPackage, const QString &settingsFile)
    : version(version)
    , package(package)
    , startCommand(startCommand)
    , androidPackage(std::move(androidPackage))
    , settingsFile(settingsFile)
{
    // This is filled before the settings are read, so a record that fails to load still names its
    // Android package.
    if (this->androidPackage.isEmpty())
        this->androidPackage = package;

    const QString generation = Qt_enumToString(version);
    if (generation.isEmpty()) {
        errorCode = code(ErrorCode::ApkInfoError);
        return;
    }
    QJsonObject top;
    // The settings file must hold a top-level object named after the generation; otherwise
    // errorCode is set and attributes stays empty.
    if (!publisherFunc::readJsonOObject(settingsFile, generation, &top)) {
        errorCode = code(ErrorCode::ApkInfoError);
        return;
    }
    const QJsonObject entries = top.value(generation).toObject();
    // Values that are not JSON strings are stored as empty strings.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        attributes.insert(it.key(), it.value().toString());
}

QString ApkInfo::getAttr(QString name) const
{
    // A missing attribute also reads as an empty string.
    if (name.isEmpty() || attributes.isEmpty())
        return QString();
    return attributes.value(name);
}

} // namespace ApkLauncherSpace
