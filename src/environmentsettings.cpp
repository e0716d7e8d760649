// SPDX-License-Identifier: MIT
#include "environmentsettings.h"

#include "publisherfunc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cctype>

namespace ApkLauncherSpace {

namespace {

const QString versionKey = QStringLiteral("Version");
const QString realVersionKey = QStringLiteral("VanduRealVersion");
const QString promptBoxKey = QStringLiteral("PromptBox");
const QString appListKey = QStringLiteral("AppList");

// The file's own text with only the flag's value changed, keeping its
// length, or an empty array when no such edit gives the expected object. A
// large file in a folder that takes no temporary file can only be changed
// this way, by one small write.
QByteArray withFlagEdited(const QByteArray &text, const QJsonObject &expected)
{
    const QByteArray key = '"' + promptBoxKey.toUtf8() + '"';
    const QByteArray value = '"' + expected.value(promptBoxKey).toString().toUtf8() + '"';
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        int colon = at + key.size();
        while (colon < text.size() && std::isspace(static_cast<unsigned char>(text.at(colon))))
            ++colon;
        if (colon >= text.size() || text.at(colon) != ':')
            continue;
        // The old value with the blanks around it, up to the next member or the end.
        int end = colon + 1;
        while (end < text.size() && text.at(end) != ',' && text.at(end) != '}')
            ++end;
        const int room = end - colon - 1;
        if (room < value.size())
            continue;
        QByteArray edited = text;
        edited.replace(colon + 1, room, value + QByteArray(room - value.size(), ' '));
        if (QJsonDocument::fromJson(edited).object() == expected)
            return edited;
    }
    return QByteArray();
}

} // namespace

VanduVersion getVanduVersion(const QString &versionFile)
{
    QJsonObject top;
    // Hosts without a version file carry the first generation.
    if (!publisherFunc::readJsonObject(versionFile, versionKey, &top))
        return VanduVersion::Vandu_1_0;
    const VanduVersion version =
        Qt_stringToEnum(VanduVersion::Unknown, top.value(versionKey).toString());
    if (version == VanduVersion::Unknown)
        errorCode = code(ErrorCode::VanduVersionError);
    return version;
}

VanduVersion getVanduRealVersion(const QString &versionFile)
{
    QJsonObject top;
    if (!publisherFunc::readJsonObject(versionFile, realVersionKey, &top))
        return getVanduVersion(versionFile);
    const VanduVersion version =
        Qt_stringToEnum(VanduVersion::Unknown, top.value(realVersionKey).toString());
    if (version == VanduVersion::Unknown)
        return getVanduVersion(versionFile);
    return version;
}

bool promptBox(const QString &settingsFile)
{
    QJsonObject top;
    if (!publisherFunc::readJsonObject(settingsFile, promptBoxKey, &top)) {
        errorCode = code(ErrorCode::ApkInfoError);
        return false;
    }
    return top.value(promptBoxKey).toString() == QLatin1String("True");
}

void setPromptBox(const bool &state, const QString &settingsFile)
{
    QJsonDocument document = publisherFunc::readJson(settingsFile);
    if (document.isNull()) {
        errorCode = code(ErrorCode::ApkInfoError);
        return;
    }
    QJsonObject top;
    // The flag is only ever replaced, never added.
    if (!publisherFunc::readJsonObject(document, promptBoxKey, &top))
        return;
    top.insert(promptBoxKey, state ? QStringLiteral("True") : QStringLiteral("False"));
    document.setObject(top);
    if (publisherFunc::replaceFile(settingsFile, document.toJson(QJsonDocument::Indented)))
        return;
    const QByteArray edited = withFlagEdited(publisherFunc::readFile(settingsFile).toUtf8(), top);
    if (!edited.isEmpty())
        publisherFunc::replaceFile(settingsFile, edited);
}

QString getVanduUserName(VanduVersion version, const QString &unitFile)
{
    if (version == VanduVersion::Vandu_1_0)
        return QStringLiteral("Vandu");
    if (static_cast<int>(version) < static_cast<int>(VanduVersion::Vandu_1_0))
        return QString();
    const QString command = QStringLiteral("grep User= %1 |awk -F '=' '{print $2}'")
                                .arg(publisherFunc::shellQuote(unitFile));
    QString name = publisherFunc::startPopen(command, QStringLiteral("r")).second;
    name.remove(QLatin1Char('\n'));
    return name;
}

QString vandu1tovandu2CMD(const QString &package, VanduVersion version, const QString &settingsFile)
{
    // The 2.1 generation runs the applications with the 2.0 start commands.
    const VanduVersion lookup =
        version == VanduVersion::Vandu_2_1 ? VanduVersion::Vandu_2_0 : version;
    QJsonObject top;
    if (!publisherFunc::readJsonOObject(settingsFile, appListKey, &top)) {
        errorCode = code(ErrorCode::ApkInfoError);
        return QString();
    }
    const QJsonValue entry = top.value(appListKey).toObject().value(package);
    if (!entry.isObject())
        return QString();
    return entry.toObject().value(Qt_enumToString(lookup)).toString();
}

} // namespace ApkLauncherSpace
