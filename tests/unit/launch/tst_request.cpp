// SPDX-License-Identifier: MIT
#include "request.h"

#include <QtTest>

// Checks how LaunchRequest splits a request at "####" separators, composes one, and judges package
// names and whole requests.
class RequestTest : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void compose_data();
    void compose();
    void packageNames_data();
    void packageNames();
    void androidPackageNames_data();
    void androidPackageNames();
    void validity_data();
    void validity();
};

void RequestTest::parse_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("startCommand");
    QTest::addColumn<QString>("androidPackage");
    QTest::addColumn<bool>("marked");

    // With two fields there is no Android package and no mark.
    QTest::newRow("two fields") << "p####c" << true << "p"
                                << "c"
                                << "" << false;
    // A third field that is exactly "showBox" marks the request, and with no fourth field the
    // Android package falls back to the package "p".
    QTest::newRow("marked") << "p####c####showBox" << true << "p"
                            << "c"
                            << "p" << true;
    QTest::newRow("marked with android package") << "p####c####showBox####a" << true << "p"
                                                 << "c"
                                                 << "a" << true;
    // An unmarked third field is taken as the Android package.
    QTest::newRow("android package third") << "p####c####a" << true << "p"
                                           << "c"
                                           << "a" << false;
    // With four fields and no marker in the third, the third is dropped and the fourth is used.
    QTest::newRow("unmarked third ignored") << "p####c####x####a" << true << "p"
                                            << "c"
                                            << "a" << false;
    // The marker is compared case-sensitively, so "ShowBox" counts as an Android package.
    QTest::newRow("marker case differs") << "p####c####ShowBox" << true << "p"
                                         << "c"
                                         << "ShowBox" << false;
    // A trailing separator still parses, giving an empty start command.
    QTest::newRow("empty start command") << "p####" << true << "p"
                                         << ""
                                         << "" << false;
    // Five fields are marked, but they yield neither the fourth field nor the fallback as the
    // Android package.
    QTest::newRow("five fields") << "p####c####showBox####a####z" << true << "p"
                                 << "c"
                                 << "" << true;
    QTest::newRow("empty string") << "" << false << ""
                                  << ""
                                  << "" << false;
    // At least one full "####" is needed; three hashes are no separator.
    QTest::newRow("no separator") << "p c" << false << ""
                                  << ""
                                  << "" << false;
    QTest::newRow("three hashes only") << "p###c" << false << ""
                                       << ""
                                       << "" << false;
}

void RequestTest::parse()
{
    QFETCH(QString, request);
    QFETCH(bool, parsed);
    LaunchRequest::Fields fields;
    // A sentinel that shows whether a failed parse leaves the fields untouched.
    fields.package = QStringLiteral("untouched");
    QCOMPARE(LaunchRequest::parse(request, &fields), parsed);
    if (!parsed) {
        QCOMPARE(fields.package, QStringLiteral("untouched"));
        return;
    }
    // QTEST compares against the column of that name in the current row.
    QTEST(fields.package, "package");
    QTEST(fields.startCommand, "startCommand");
    QTEST(fields.androidPackage, "androidPackage");
    QTEST(fields.marked, "marked");
}

void RequestTest::compose_data()
{
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<bool>("withAndroid");
    QTest::addColumn<QString>("android");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << false << false << "a"
                           << "p####c";
    QTest::newRow("upgrade") << true << false << "a"
                             << "p####c####showBox";
    QTest::newRow("android") << false << true << "a"
                             << "p####c####a";
    QTest::newRow("upgrade and android") << true << true << "a"
                                         << "p####c####showBox####a";
    // An empty third field is inserted, so "showBox" lands in the fourth field and is not read as
    // the marker.
    QTest::newRow("android package named like the marker") << false << true << "showBox"
                                                           << "p####c########showBox";
    QTest::newRow("upgrade, android package named like the marker")
        << true << true << "showBox"
        << "p####c####showBox####showBox";
}

void RequestTest::compose()
{
    QFETCH(bool, upgrade);
    QFETCH(bool, withAndroid);
    QFETCH(QString, android);
    // The arguments are the package, the start command, the upgrade mark, whether to send the
    // Android package, and that package.
    const QString request = LaunchRequest::compose(QStringLiteral("p"), QStringLiteral("c"),
                                                   upgrade, withAndroid, android);
    QTEST(request, "expected");

    // What the running instance reads back is what the start meant.
    LaunchRequest::Fields fields;
    QVERIFY(LaunchRequest::parse(request, &fields));
    QCOMPARE(fields.marked, upgrade);
    // The given package when it was sent, else the fallback "p" for a marked request, else empty.
    const QString expectedAndroid = withAndroid ? android
                                    : upgrade   ? QStringLiteral("p")
                                                : QString();
    QCOMPARE(fields.androidPackage, expectedAndroid);
}

void RequestTest::packageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "com.example.app" << true;
    // Plus signs, dashes and a leading digit are allowed, but upper case is not (see "upper
    // case").
    QTest::newRow("plus and dash") << "g++-12" << true;
    QTest::newRow("digit first") << "0ad" << true;
    QTest::newRow("two characters") << "ab" << true;
    QTest::newRow("one character") << "a" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("upper case") << "Com.example" << false;
    QTest::newRow("leading dot") << ".hidden" << false;
    QTest::newRow("leading dash") << "-rf" << false;
    // Shell metacharacters, blanks, newlines and slashes are all refused.
    QTest::newRow("semicolon") << "app;touch x" << false;
    QTest::newRow("command substitution") << "app$(touch x)" << false;
    QTest::newRow("quote") << "app'x" << false;
    QTest::newRow("blank") << "my app" << false;
    QTest::newRow("newline") << "app\nx" << false;
    QTest::newRow("slash") << "../etc" << false;
    QTest::newRow("non-ascii") << QString::fromUtf8("appé") << false;
    // U+FFFD is refused like any other non-ASCII character.
    QTest::newRow("replacement character") << QString::fromUtf8("app\xef\xbf\xbd") << false;
    // The name is also a folder name: at most 255 bytes.
    QTest::newRow("255 characters") << QString(255, QLatin1Char('a')) << true;
    // One byte over the 255 that a folder name may take.
    QTest::newRow("256 characters") << QString(256, QLatin1Char('a')) << false;
}

void RequestTest::packageNames()
{
    QFETCH(QString, name);
    QTEST(LaunchRequest::isValidPackageName(name), "valid");
}

void RequestTest::androidPackageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "com.example.app" << true;
    QTest::newRow("upper case and underscore") << "com.Example.my_app2" << true;
    // A single segment is allowed, but each segment must start with a letter (see the next rows).
    QTest::newRow("one segment") << "app" << true;
    QTest::newRow("255 characters") << QString(255, QLatin1Char('a')) << true;
    QTest::newRow("256 characters") << QString(256, QLatin1Char('a')) << false;
    QTest::newRow("segment starts with digit") << "com.1app" << false;
    QTest::newRow("segment starts with underscore") << "com._app" << false;
    QTest::newRow("empty segment") << "com..app" << false;
    QTest::newRow("trailing dot") << "com.app." << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dash") << "com.my-app" << false;
    QTest::newRow("semicolon") << "com.app;id" << false;
    QTest::newRow("quote") << "com.app'" << false;
}

void RequestTest::androidPackageNames()
{
    QFETCH(QString, name);
    QTEST(LaunchRequest::isValidAndroidPackageName(name), "valid");
}

void RequestTest::validity_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("valid");
    // The start command itself is not checked: "cmd $(anything)" passes.
    QTest::newRow("valid") << "com.app####cmd $(anything)" << true;
    QTest::newRow("bad package") << "com;app####cmd" << false;
    // A third field that is not the marker is checked as an Android package name.
    QTest::newRow("given android package checked") << "com.app####cmd####com.x;y" << false;
    QTest::newRow("fourth field checked") << "com.app####cmd####showBox####1bad" << false;
    // The marker is not checked as a name, since the Android package falls back to the package.
    QTest::newRow("marker is no android package") << "com.app####cmd####showBox" << true;
    // An empty third field falls back to the package too, so the request is valid.
    QTest::newRow("empty android package falls back") << "com.app####cmd####" << true;
}

void RequestTest::validity()
{
    QFETCH(QString, request);
    LaunchRequest::Fields fields;
    // Every row must parse, so validity is judged only on parsed fields.
    QVERIFY(LaunchRequest::parse(request, &fields));
    QTEST(LaunchRequest::isValid(fields), "valid");
}

QTEST_APPLESS_MAIN(RequestTest)
#include "tst_request.moc"
