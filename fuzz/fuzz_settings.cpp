// SPDX-License-Identifier: MIT
// The settings readers on any file content: the version file, the
// application settings file (prompt flag, start-command table, per-generation
// attributes) and the JSON helpers beneath them.
#include "apkinfo.h"
#include "environmentsettings.h"
#include "files.h"
#include "fuzzsupport.h"
#include "jsonmemberedit.h"
#include "launcherenums.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace {

using fuzz::require;
using namespace ApkLauncherSpace;

// Owned here so the folder and its file last for the whole run; every input overwrites the one
// file at path, and each check reads what writeSettings last wrote.
std::unique_ptr<QTemporaryDir> folder;
QString path;

// Unknown is included, so each reader below is run once per generation on the same file content.
const VanduVersion generations[] = {VanduVersion::Unknown,   VanduVersion::Vandu_1_0,
                                    VanduVersion::Vandu_2_0, VanduVersion::Vandu_2_1,
                                    VanduVersion::Vandu_2_3, VanduVersion::Vandu_2_4};

// Truncate keeps a shorter input from leaving the tail of the previous one in the file; a failed
// or partial write aborts, since every later check would read the wrong bytes.
void writeSettings(const QByteArray &content)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(content) == content.size(),
            "the input can be written to the temporary file");
}

// An unopenable file reads as empty bytes, so a before/after comparison still compares like with
// like.
QByteArray settingsBytes()
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The version readers must return a value that Qt_enumToString names with a non-empty string.
bool isKnown(VanduVersion version)
{
    return !Qt_enumToString(version).isEmpty();
}

// Every top-level key is tried, plus "Version". A document that is not an object has an empty
// object(), so only "Version" is tried and both readers must answer false.
void checkHelpers(const QJsonDocument &document)
{
    const QJsonObject top = document.object();
    for (const QString &key : top.keys() + QStringList{QStringLiteral("Version")}) {
        QJsonObject out;
        const bool has = publisherFunc::readJsonObject(path, key, &out);
        // An array or unparseable file must give false, even when its text holds the key.
        require(has == (document.isObject() && top.contains(key)),
                "readJsonObject: true exactly for an object with the key");
        // When found, the reader hands out the top-level object, not the member's value.
        if (has)
            require(out == top, "readJsonObject hands out the whole object");
        const bool hasObject = publisherFunc::readJsonOObject(path, key, &out);
        // This reader also needs the member's value to be an object: for {"A":1} and key "A",
        // readJsonObject gives true and this one false.
        require(hasObject == (document.isObject() && top.value(key).isObject()),
                "readJsonOObject: true exactly for an object whose key holds an object");
    }
}

void checkVersions()
{
    // errorCode is shared, so it is cleared before each reader and the value checked afterwards
    // comes from that call alone.
    errorCode = 0;
    const VanduVersion version = getVanduVersion(path);
    require(isKnown(version), "getVanduVersion: a known generation or Unknown");
    require(errorCode == (version == VanduVersion::Unknown ? code(ErrorCode::VanduVersionError)
                                                           : code(ErrorCode::Normal)),
            "getVanduVersion: the error code marks exactly an unknown generation");
    errorCode = 0;
    // Only the weaker rule holds here: a nameable generation, with errorCode unchecked.
    require(isKnown(getVanduRealVersion(path)), "getVanduRealVersion: a known generation");
}

void checkStartCommands(const QJsonDocument &document)
{
    // A package the table lists, so that its entries are reached.
    const QJsonObject table = document.object().value(QStringLiteral("AppList")).toObject();
    // With no or an empty "AppList", a fixed name keeps the call running; otherwise the table's
    // first key (QJsonObject keys are sorted) is used so the lookup finds an entry.
    const QString package =
        table.isEmpty() ? QStringLiteral("com.example.notes") : table.constBegin().key();
    for (VanduVersion version : generations) {
        errorCode = 0;
        const QString command = vandu1tovandu2CMD(package, version, path);
        // An error other than Normal must come with an empty command; Normal may still give an
        // empty one.
        require(errorCode == code(ErrorCode::Normal) || command.isEmpty(),
                "vandu1tovandu2CMD: no command with an error");
    }
}

void checkRecord(const QJsonDocument &document)
{
    for (VanduVersion version : generations) {
        errorCode = 0;
        const ApkInfo record(version, QStringLiteral("com.example.notes"),
                             QStringLiteral("android-start"), QString(), path);
        // With an empty Android package argument, the record must use the package argument
        // instead.
        require(record.androidPackage == QLatin1String("com.example.notes"),
                "ApkInfo: the Android package falls back to the package");
        require(errorCode == code(ErrorCode::Normal) || record.attributes.isEmpty(),
                "ApkInfo: no attributes with an error");
        // A generation's attributes are expected under the member named by
        // Qt_enumToString(version).
        const QJsonObject entries = document.object().value(Qt_enumToString(version)).toObject();
        for (auto it = record.attributes.constBegin(); it != record.attributes.constEnd(); ++it) {
            require(entries.contains(it.key()), "ApkInfo: attributes come from the file");
            // A member named "" is kept but never read: an empty name reads nothing.
            require(it.key().isEmpty() || record.getAttr(it.key()) == it.value(),
                    "ApkInfo: getAttr reads them");
        }
        require(record.getAttr(QString()).isEmpty(), "ApkInfo: no attribute without a name");
    }
}

// The object the launcher's reader sees in these bytes.
QJsonObject asRead(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    // The QString round trip replaces invalid UTF-8 before fromJson sees it; unparseable text
    // gives an empty object.
    return QJsonDocument::fromJson(QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul)).toUtf8())
        .object();
}

// The flag is replaced when the file has it, and nothing else in the file
// changes; without it the file stays as it was.
void checkPromptFlag(const QJsonDocument &document, bool state)
{
    // Read from the file rather than the input, as this is what setPromptBox starts from.
    const QByteArray before = settingsBytes();
    const QJsonObject top = document.object();
    // A non-object document never has the flag, even if its text contains "PromptBox".
    const bool hasFlag = document.isObject() && top.contains(QStringLiteral("PromptBox"));

    errorCode = 0;
    const bool shown = promptBox(path);
    require(!shown || errorCode == code(ErrorCode::Normal), "promptBox: no flag with an error");

    errorCode = 0;
    setPromptBox(state, path);
    // Without the flag the file must stay byte for byte as it was, whatever the error code.
    if (!hasFlag) {
        require(settingsBytes() == before, "setPromptBox: a file without the flag is kept");
        return;
    }
    require(errorCode == code(ErrorCode::Normal),
            "setPromptBox: no error for a file with the flag");
    require(promptBox(path) == state, "setPromptBox: promptBox reads the new state");
    QJsonObject after = publisherFunc::readJson(path).object();
    QJsonObject expected = top;
    // The flag is stored as the string "True" or "False"; any other member that changed makes the
    // comparison fail.
    expected.insert(QStringLiteral("PromptBox"),
                    state ? QStringLiteral("True") : QStringLiteral("False"));
    require(after == expected, "setPromptBox: the rest of the file is unchanged");

    // Byte for byte: with one flag in the file, what differs from the old
    // bytes lies within the new value's text.
    const QByteArray now = settingsBytes();
    const QByteArray value = state ? QByteArrayLiteral("\"True\"") : QByteArrayLiteral("\"False\"");
    if (before.count("PromptBox") == 1 && !before.contains("\\u")) {
        int prefix = 0;
        // Example: before {"PromptBox":"False"}, now {"PromptBox":"True"}: prefix stops at 14 (F
        // against T), suffix at 3 (s against u), leaving the span "Tru", which "\"True\""
        // contains.
        while (prefix < before.size() && prefix < now.size() && before[prefix] == now[prefix])
            ++prefix;
        int suffix = 0;
        // The bounds keep the suffix from overlapping the prefix, so the middle span never has a
        // negative length.
        while (suffix < before.size() - prefix && suffix < now.size() - prefix &&
               before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
            ++suffix;
        require(value.contains(now.mid(prefix, now.size() - prefix - suffix)),
                "setPromptBox: only the flag's value changes");
    }
    // The edit that fits in place keeps the length and means the same.
    const QByteArray sameLength =
        JsonMemberEdit::replacedSameLength(before, QStringLiteral("PromptBox"), value);
    // Only a non-empty result is checked, against the same expected object as the file
    // setPromptBox wrote.
    if (!sameLength.isEmpty()) {
        require(sameLength.size() == before.size(), "replacedSameLength: the length is kept");
        require(asRead(sameLength) == expected,
                "replacedSameLength: the flag has the new value, the rest is unchanged");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    folder = std::make_unique<QTemporaryDir>();
    require(folder->isValid(), "a temporary folder");
    // The file need not exist yet; writeSettings creates it for each input.
    path = folder->filePath(QStringLiteral("settings.json"));
    return 0;
}

// Input: the file's content; its length's lowest bit is the state written
// to the prompt flag.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    writeSettings(content);
    (void)publisherFunc::readFile(path);
    // Parsed once and passed to each check; checkPromptFlag rewrites the file, so it must come
    // last.
    const QJsonDocument document = publisherFunc::readJson(path);

    checkHelpers(document);
    checkVersions();
    checkStartCommands(document);
    checkRecord(document);
    checkPromptFlag(document, size & 1);
    // Leaves the shared errorCode cleared for the next input.
    errorCode = 0;
    return 0;
}
