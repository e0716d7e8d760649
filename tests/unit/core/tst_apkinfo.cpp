// SPDX-License-Identifier: MIT
#include "apkinfo.h"
#include "fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ApkLauncherSpace;

using Attributes = QMap<QString, QString>;
// Checks that ApkInfo construction reads, from a settings file in a temporary folder, the object
// named for the given generation into attributes. String values are kept exactly, other values
// become empty strings, and errorCode becomes 2 when no such object can be read. Package, start
// command and Android package are stored as given, with an empty Android package falling back to
// the package. Status starts as Unknown, and version refers to the caller's variable. Declaring
// the map type lets it be a data column.
Q_DECLARE_METATYPE(Attributes)

namespace {

// Covers a non-string value (Vandu_2_3), an empty object (Vandu_2_4), a missing Vandu_2_1 and an
// "Unknown" entry that is not an object. By the rows' expectations, 1 to 5 pick Vandu_1_0 to
// Vandu_2_4 and 0 picks "Unknown".
const QByteArray settings = R"({
    "PromptBox": "True",
    "AppList": {"pkg": {"Vandu_2_0": "am start"}},
    "Vandu_1_0": {"androidScript": "/usr/bin/vs1", "service": " vandu.service "},
    "Vandu_2_0": {"androidScript": "/usr/bin/vs2", "extra": "e", "flag": true},
    "Vandu_2_3": {"androidScript": 7},
    "Vandu_2_4": {},
    "Unknown": "not an object"
})";

} // namespace

class TestApkInfo : public QObject
{
    Q_OBJECT
private slots:
    void record_data();
    void record();
    void androidPackage_data();
    void androidPackage();
    void versionFollowsCaller();

private:
    // Every row writes to the same path; writeFile removes the old file first, so no row sees
    // another row's content.
    QString path() const { return m_dir.filePath(QStringLiteral("android_app.json")); }
    QTemporaryDir m_dir;
};

void TestApkInfo::record_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("errorBefore");
    QTest::addColumn<int>("errorAfter");
    QTest::addColumn<Attributes>("attributes");

    // The JSON true under "flag" becomes an empty string, because only string values are kept.
    QTest::newRow("2.0") << settings << 2 << 0 << 0
                         << Attributes{
                                {"androidScript", "/usr/bin/vs2"}, {"extra", "e"}, {"flag", ""}};
    // An error code of 4 set before a successful read is left as it was.
    QTest::newRow("earlier error kept")
        << settings << 2 << 4 << 4
        << Attributes{{"androidScript", "/usr/bin/vs2"}, {"extra", "e"}, {"flag", ""}};
    // Leading and trailing blanks in " vandu.service " are kept.
    QTest::newRow("1.0, blanks kept")
        << settings << 1 << 0 << 0
        << Attributes{{"androidScript", "/usr/bin/vs1"}, {"service", " vandu.service "}};
    QTest::newRow("2.1 has no object") << settings << 3 << 0 << 2 << Attributes{};
    QTest::newRow("number attribute")
        << settings << 4 << 0 << 0 << Attributes{{"androidScript", ""}};
    QTest::newRow("empty object") << settings << 5 << 0 << 0 << Attributes{};
    QTest::newRow("entry not an object") << settings << 0 << 0 << 2 << Attributes{};
    // 6 is past the last generation, so nothing is read and the error becomes 2.
    QTest::newRow("generation out of range") << settings << 6 << 0 << 2 << Attributes{};
    QTest::newRow("no file") << fixture::missing() << 2 << 0 << 2 << Attributes{};
    QTest::newRow("not JSON") << QByteArray(R"({"Vandu_2_0": {)") << 2 << 0 << 2 << Attributes{};
    QTest::newRow("array") << QByteArray(R"([{"Vandu_2_0": {"a": "b"}}])") << 2 << 0 << 2
                           << Attributes{};
}

void TestApkInfo::record()
{
    QFETCH(QByteArray, content);
    QFETCH(int, version);
    QFETCH(int, errorBefore);
    QFETCH(int, errorAfter);
    QFETCH(Attributes, attributes);

    QVERIFY(fixture::writeFile(path(), content));
    // errorCode is a global, so it is set here to see whether the constructor changes it.
    errorCode = errorBefore;
    const VanduVersion generation = static_cast<VanduVersion>(version);
    const ApkInfo info(generation, QStringLiteral("pkg"), QStringLiteral("am start"),
                       QStringLiteral("com.example.app"), path());

    QCOMPARE(errorCode, errorAfter);
    QCOMPARE(info.package, QStringLiteral("pkg"));
    QCOMPARE(info.startCommand, QStringLiteral("am start"));
    QCOMPARE(info.androidPackage, QStringLiteral("com.example.app"));
    QCOMPARE(info.status, ApkStatus::Unknown);
    QCOMPARE(info.attributes, attributes);
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        QCOMPARE(info.getAttr(it.key()), it.value());
    QCOMPARE(info.getAttr(QString()), QString());
    QCOMPARE(info.getAttr(QStringLiteral("missing")), QString());
    // Lookup is case-sensitive: "AndroidScript" does not find "androidScript".
    QCOMPARE(info.getAttr(QStringLiteral("AndroidScript")), QString());
}

void TestApkInfo::androidPackage_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");

    // An empty Android package falls back to the package name.
    QTest::newRow("none given") << ""
                                << "pkg";
    QTest::newRow("given") << "com.example.app"
                           << "com.example.app";
}

void TestApkInfo::androidPackage()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);

    QVERIFY(fixture::writeFile(path(), settings));
    errorCode = 0;
    const VanduVersion generation = VanduVersion::Vandu_2_0;
    const ApkInfo info(generation, QStringLiteral("pkg"), QStringLiteral("cmd"), given, path());
    QCOMPARE(info.androidPackage, expected);
    QCOMPARE(info.package, QStringLiteral("pkg"));
    QCOMPARE(errorCode, 0);
}

void TestApkInfo::versionFollowsCaller()
{
    QVERIFY(fixture::writeFile(path(), settings));
    VanduVersion generation = VanduVersion::Vandu_2_0;
    const ApkInfo info(generation, QStringLiteral("pkg"), QStringLiteral("cmd"), QString(), path());
    // The record refers to the caller's variable rather than copying it.
    generation = VanduVersion::Vandu_2_1;
    QCOMPARE(info.version, VanduVersion::Vandu_2_1);
    // Equal addresses prove that the record holds a reference to the caller's variable.
    QCOMPARE(&info.version, &generation);
}

QTEST_GUILESS_MAIN(TestApkInfo)
#include "tst_apkinfo.moc"
