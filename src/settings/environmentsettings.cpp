// SPDX-License-Identifier: MIT
#include "environmentsettings.h"

#include "files.h"
#include "jsonmemberedit.h"
#include "processes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace ApkLauncherSpace {

namespace {

// Top-level member names read from the version and settings files.
const QString versionKey = QStringLiteral("Version");
const QString realVersionKey = QStringLiteral("VanduRealVersion");
const QString promptBoxKey = QStringLiteral("PromptBox");
const QString appListKey = QStringLiteral("AppList");

} // namespace

VanduVersion getVanduVersion(const QString &versionFile)
{
    QJsonObject top;
    // Hosts without a version file carry the first generation.
    if (!publisherFunc::readJsonObject(versionFile, versionKey, &top))
        return VanduVersion::Vandu_1_0;
    // A value that names no generation yields Unknown and sets errorCode, whereas a missing file
    // or key yields 1.0 with no error.
    const VanduVersion version =
        Qt_stringToEnum(VanduVersion::Unknown, top.value(versionKey).toString());
    if (version == VanduVersion::Unknown)
        errorCode = code(ErrorCode::VanduVersionError);
    return version;
}

VanduVersion getVanduRealVersion(const QString &versionFile)
{
    QJsonObject top;
    // Falls back to the Version member both when VanduRealVersion is absent and when it names no
    // generation; only that fallback can set errorCode.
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
    // Only the JSON string "True" counts; a JSON boolean true reads as an empty string here and so
    // as false.
    return top.value(promptBoxKey).toString() == QLatin1String("True");
}

bool setPromptBox(const bool &state, const QString &settingsFile)
{
    const QJsonDocument document = publisherFunc::readJson(settingsFile);
    // An unreadable file, or one that does not parse as JSON, gives a null document.
    if (document.isNull()) {
        errorCode = code(ErrorCode::ApkInfoError);
        return false;
    }
    // The flag is only ever replaced, never added.
    if (!publisherFunc::readJsonObject(document, promptBoxKey, nullptr))
        return true;
    // Only the flag's value changes, in the file's own bytes: a document
    // written anew would round long numbers, keep one of two equal keys and
    // replace invalid bytes.
    QByteArray text;
    if (!publisherFunc::readWholeFile(settingsFile, &text))
        return false;
    const QByteArray value = state ? QByteArrayLiteral("\"True\"") : QByteArrayLiteral("\"False\"");
    const QByteArray edited = JsonMemberEdit::replaced(text, promptBoxKey, value);
    // An empty result makes the call fail without writing.
    if (edited.isEmpty())
        return false;
    // Unchanged bytes mean the flag already has this value, so the file is not rewritten.
    if (edited == text)
        return true;
    return publisherFunc::replaceFile(
        settingsFile, edited, JsonMemberEdit::replacedSameLength(text, promptBoxKey, value));
}

QString getVanduUserName(VanduVersion version, const QString &unitFile)
{
    // Generations ordered before 1.0 in the enum get an empty name; later ones read the service
    // unit file.
    if (version == VanduVersion::Vandu_1_0)
        return QStringLiteral("Vandu");
    if (static_cast<int>(version) < static_cast<int>(VanduVersion::Vandu_1_0))
        return QString();
    // awk prints the text between the first and second "=", so a line "User=vandu" gives "vandu";
    // the trailing newline is removed below.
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
    // AppList must be an object at the top level; its absence or wrong type sets errorCode,
    // whereas a package missing from it, or not an object, only returns an empty command.
    if (!publisherFunc::readJsonOObject(settingsFile, appListKey, &top)) {
        errorCode = code(ErrorCode::ApkInfoError);
        return QString();
    }
    const QJsonValue entry = top.value(appListKey).toObject().value(package);
    if (!entry.isObject())
        return QString();
    // The start command is the string member named by the lookup generation's enum name; anything
    // else reads as empty.
    return entry.toObject().value(Qt_enumToString(lookup)).toString();
}

} // namespace ApkLauncherSpace
