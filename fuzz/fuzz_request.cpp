// SPDX-License-Identifier: MIT
// The request string: parsing any text, composing and reading back, and the
// package name rules.
#include "fuzzsupport.h"
#include "request.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

using fuzz::require;
using namespace LaunchRequest;

const QString sep = QLatin1String(separator);

// What a request means to the running instance.
struct Meaning
{
    QString package;
    QString startCommand;
    bool marked;
    QString androidPackage; // the one the record ends up with
    bool valid;
    bool operator==(const Meaning &o) const
    {
        return package == o.package && startCommand == o.startCommand && marked == o.marked &&
               androidPackage == o.androidPackage && valid == o.valid;
    }
};

Meaning meaning(const Fields &f)
{
    return {f.package, f.startCommand, f.marked,
            f.androidPackage.isEmpty() ? f.package : f.androidPackage, isValid(f)};
}

// Accepted names keep to these characters, whatever else the rules say, so
// they are safe in shell commands and paths.
void checkNames(const QString &name)
{
    static const QRegularExpression package(QStringLiteral("^[a-z0-9][a-z0-9+.-]+$"));
    static const QRegularExpression android(
        QStringLiteral("^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)*$"));
    if (isValidPackageName(name))
        require(package.match(name).hasMatch(), "a valid package name has only safe characters");
    if (isValidAndroidPackageName(name))
        require(android.match(name).hasMatch(),
                "a valid Android package name has only safe characters");
}

// Any text: parsed exactly when it holds a separator, and a parsed request
// sent on again means the same.
void checkParse(const QString &text)
{
    Fields fields;
    fields.package = QStringLiteral("untouched");
    const bool parsed = parse(text, &fields);
    require(parsed == text.contains(sep), "parsed exactly when there is a separator");
    if (!parsed) {
        require(fields.package == QLatin1String("untouched"), "a refused request fills nothing");
        return;
    }
    require(fields.package == text.left(text.indexOf(sep)), "the package is the first field");
    if (isValid(fields))
        require(isValidPackageName(fields.package), "a valid request has a valid package name");

    const QString again = compose(fields.package, fields.startCommand, fields.marked,
                                  fields.androidPackageGiven, fields.androidPackage);
    Fields reread;
    require(parse(again, &reread), "a composed request parses");
    require(meaning(reread) == meaning(fields), "a parsed request composed again means the same");
}

// Fields a start puts together are read back as they were meant, unless a
// field holds the separator or a field followed by another ends in '#':
// the format has no way to carry those.
void checkRoundTrip(bool upgrade, bool appendAndroid, const QString &package,
                    const QString &startCommand, const QString &androidPackage)
{
    for (const QString &field : {package, startCommand, androidPackage}) {
        if (field.contains(sep))
            return;
    }
    if (package.endsWith(QLatin1Char('#')) || startCommand.endsWith(QLatin1Char('#')))
        return;

    const QString request = compose(package, startCommand, upgrade, appendAndroid, androidPackage);
    Fields fields;
    require(parse(request, &fields), "a composed request parses");
    require(fields.package == package, "round trip: package");
    require(fields.startCommand == startCommand, "round trip: start command");
    require(fields.marked == upgrade, "round trip: update marker");
    const QString expectedAndroid = appendAndroid ? androidPackage : upgrade ? package : QString();
    require(fields.androidPackage == expectedAndroid, "round trip: Android package");

    Fields meant;
    meant.package = package;
    meant.startCommand = startCommand;
    meant.androidPackage = appendAndroid ? androidPackage : QString();
    meant.androidPackageGiven = appendAndroid;
    require(isValid(fields) == isValid(meant), "round trip: validity");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietQt();
    return 0;
}

// Input: one byte of flags (update available, Android package appended),
// then UTF-8 text whose first three lines are the package, the start command
// and the Android package; the whole text is also parsed as a request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const auto flags = input.take<uint8_t>();
    const QString text = QString::fromUtf8(input.rest());

    checkParse(text);
    checkNames(text);

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        checkNames(line);
    checkRoundTrip(flags & 1, flags & 2, lines.value(0), lines.value(1), lines.value(2));
    return 0;
}
