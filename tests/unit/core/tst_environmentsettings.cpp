// SPDX-License-Identifier: MIT
#include "environmentsettings.h"
#include "fixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace ApkLauncherSpace;

// Tests the free functions that read and edit the environment's JSON settings and service unit:
// generation lookup, reading and rewriting the PromptBox flag, finding a start command by package
// and generation, and the service user name. Each test writes its input into a shared temporary
// folder with fixture::writeFile, then checks the returned value and the global errorCode, which
// init resets before each run. setPromptBox is also checked for byte-exact edits, replacement by
// rename that keeps mode, ACL, extended attributes and neighbours, refusal on a hard-linked file,
// and non-ASCII text under a Latin-1 locale.
Q_DECLARE_METATYPE(ApkLauncherSpace::VanduVersion)

namespace {

// P has a valid Vandu_2_0 command, Q is not an object, and R gives Vandu_2_3 a number.
const QByteArray appList =
    R"("AppList": {"P": {"Vandu_2_0": "K"}, "Q": "not an object", "R": {"Vandu_2_3": 5}})";

} // namespace

class TestEnvironmentSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void versions_data();
    void versions();
    void promptBoxFlag_data();
    void promptBoxFlag();
    void setPromptBoxFile_data();
    void setPromptBoxFile();
    void setPromptBoxReplacesWhole();
    void setPromptBoxKeepsTheRest_data();
    void setPromptBoxKeepsTheRest();
    void setPromptBoxKeepsAttributesAndNeighbours();
    void setPromptBoxLeavesHardLinkedFile();
    void nonAsciiUnderLatin1Locale();
    void userName_data();
    void userName();
    void startCommand_data();
    void startCommand();

private:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};

// Runs before each test function and each data row, so an error code from one row never reaches
// the next.
void TestEnvironmentSettings::init()
{
    errorCode = 0;
}

void TestEnvironmentSettings::versions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<int>("versionError");
    QTest::addColumn<VanduVersion>("realVersion");
    QTest::addColumn<int>("realError");

    using V = VanduVersion;
    // A missing, non-JSON or non-object file, or one without a "Version" key, gives Vandu_1_0 with
    // no error. A present but unrecognised name gives Unknown and error 6.
    QTest::newRow("no file") << fixture::missing() << V::Vandu_1_0 << 0 << V::Vandu_1_0 << 0;
    QTest::newRow("not JSON") << QByteArray("Version=Vandu_2_0") << V::Vandu_1_0 << 0
                              << V::Vandu_1_0 << 0;
    QTest::newRow("array") << QByteArray(R"(["Vandu_2_0"])") << V::Vandu_1_0 << 0 << V::Vandu_1_0
                           << 0;
    QTest::newRow("no Version key")
        << QByteArray(R"({"version": "Vandu_2_0"})") << V::Vandu_1_0 << 0 << V::Vandu_1_0 << 0;
    QTest::newRow("2.3") << QByteArray(R"({"Version": "Vandu_2_3"})") << V::Vandu_2_3 << 0
                         << V::Vandu_2_3 << 0;
    QTest::newRow("number") << QByteArray(R"({"Version": 2})") << V::Unknown << 6 << V::Unknown
                            << 6;
    // The literal name "Unknown" counts as unrecognised, just like a misspelled one.
    QTest::newRow("Unknown named")
        << QByteArray(R"({"Version": "Unknown"})") << V::Unknown << 6 << V::Unknown << 6;
    QTest::newRow("wrong case") << QByteArray(R"({"Version": "vandu_2_0"})") << V::Unknown << 6
                                << V::Unknown << 6;
    // A valid VanduRealVersion overrides Version, while "Unknown" or a non-string value falls back
    // to Version's result.
    QTest::newRow("2.1, real 2.4")
        << QByteArray(R"({"Version": "Vandu_2_1", "VanduRealVersion": "Vandu_2_4"})")
        << V::Vandu_2_1 << 0 << V::Vandu_2_4 << 0;
    QTest::newRow("real Unknown")
        << QByteArray(R"({"Version": "Vandu_2_1", "VanduRealVersion": "Unknown"})") << V::Vandu_2_1
        << 0 << V::Vandu_2_1 << 0;
    QTest::newRow("real not a string")
        << QByteArray(R"({"Version": "Vandu_2_0", "VanduRealVersion": 5})") << V::Vandu_2_0 << 0
        << V::Vandu_2_0 << 0;
    QTest::newRow("real only") << QByteArray(R"({"VanduRealVersion": "Vandu_2_4"})") << V::Vandu_1_0
                               << 0 << V::Vandu_2_4 << 0;
    // The real lookup sets no error when its own key is valid, even though Version alone fails
    // with 6.
    QTest::newRow("bad version, good real")
        << QByteArray(R"({"Version": "Vandu_2_2", "VanduRealVersion": "Vandu_2_4"})") << V::Unknown
        << 6 << V::Vandu_2_4 << 0;
    // Read as UTF-8 text: invalid bytes are replacement characters, not a
    // file that cannot be read (which would mean the first generation).
    QTest::newRow("invalid bytes after the name")
        << QByteArray("{\"Version\": \"Vandu_2_0\xff\xfe\"}") << V::Unknown << 6 << V::Unknown << 6;
}

void TestEnvironmentSettings::versions()
{
    QFETCH(QByteArray, content);
    QFETCH(VanduVersion, version);
    QFETCH(int, versionError);
    QFETCH(VanduVersion, realVersion);
    QFETCH(int, realError);

    const QString file = path("vandu_version.json");
    QVERIFY(fixture::writeFile(file, content));
    QCOMPARE(getVanduVersion(file), version);
    QCOMPARE(errorCode, versionError);
    // Reset between the two calls, so each function's error is judged on its own.
    errorCode = 0;
    QCOMPARE(getVanduRealVersion(file), realVersion);
    QCOMPARE(errorCode, realError);
}

void TestEnvironmentSettings::promptBoxFlag_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("due");
    QTest::addColumn<int>("error");

    // Only the exact string "True" counts. A JSON true or "true" reads as false without an error,
    // while a missing key or unreadable file gives error 2.
    QTest::newRow("True") << QByteArray(R"({"PromptBox": "True"})") << true << 0;
    QTest::newRow("False") << QByteArray(R"({"PromptBox": "False"})") << false << 0;
    QTest::newRow("lower case") << QByteArray(R"({"PromptBox": "true"})") << false << 0;
    QTest::newRow("JSON true") << QByteArray(R"({"PromptBox": true})") << false << 0;
    QTest::newRow("no PromptBox") << QByteArray(R"({"AppList": {}})") << false << 2;
    QTest::newRow("no file") << fixture::missing() << false << 2;
    QTest::newRow("not JSON") << QByteArray(R"({"PromptBox": "True")") << false << 2;
}

void TestEnvironmentSettings::promptBoxFlag()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, due);
    QFETCH(int, error);

    const QString file = path("android_app.json");
    QVERIFY(fixture::writeFile(file, content));
    QCOMPARE(promptBox(file), due);
    QCOMPARE(errorCode, error);
}

void TestEnvironmentSettings::setPromptBoxFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("state");
    // Empty: the file must stay byte for byte as it was.
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("error");

    const QByteArray full = "{\"PromptBox\": \"True\", " + appList +
                            R"(, "Vandu_2_0": {"androidScript": "/usr/bin/vs"}})";
    QTest::newRow("clear") << full << false << "False" << 0;
    QTest::newRow("set") << full << true << "True" << 0;
    QTest::newRow("boolean replaced by text")
        << QByteArray(R"({"PromptBox": true, "x": [1, 2]})") << false << "False" << 0;
    // Without a PromptBox key, or with an array at the top, the file is left untouched and no
    // error is set. Non-JSON or missing files give error 2.
    QTest::newRow("no PromptBox") << QByteArray("{\"AppList\": {},\n  \"x\": 1}") << false << ""
                                  << 0;
    QTest::newRow("array") << QByteArray(R"([{"PromptBox": "True"}])") << false << "" << 0;
    QTest::newRow("not JSON") << QByteArray(R"({"PromptBox": "True",)") << false << "" << 2;
    QTest::newRow("no file") << fixture::missing() << false << "" << 2;
}

void TestEnvironmentSettings::setPromptBoxFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, state);
    QFETCH(QString, written);
    QFETCH(int, error);

    const QString file = path("android_app.json");
    QVERIFY(fixture::writeFile(file, content));
    setPromptBox(state, file);
    QCOMPARE(errorCode, error);

    // When nothing is due to be written, the bytes must match the input, and a missing file must
    // not be created.
    if (written.isEmpty()) {
        if (content == fixture::missing())
            QVERIFY(!QFileInfo::exists(file));
        else
            QCOMPARE(fixture::readBytes(file), content);
        return;
    }
    // Expected content is the parsed original with only PromptBox replaced, so every other key
    // must survive. The flag is then read back through promptBox.
    QJsonObject expected = QJsonDocument::fromJson(content).object();
    expected.insert(QStringLiteral("PromptBox"), written);
    QCOMPARE(QJsonDocument::fromJson(fixture::readBytes(file)).object(), expected);
    QCOMPARE(promptBox(file), state);
    QCOMPARE(errorCode, 0);
}

void TestEnvironmentSettings::setPromptBoxReplacesWhole()
{
    const QString file = path("android_app.json");
    QVERIFY(fixture::writeFile(file, R"({"PromptBox": "True"})"));
    // 0604 differs from what a fresh file usually gets, so finding it afterwards shows the mode
    // was carried over.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0604) == 0);
    // Opened before the rewrite; reading afterwards still shows the old bytes, because the old
    // file was replaced by rename rather than rewritten in place.
    QFile before(file);
    QVERIFY(before.open(QIODevice::ReadOnly));
    setPromptBox(false, file);
    // The new content arrives as a new file renamed over the old one, so a
    // reader of the old file never sees it truncated or half written.
    QCOMPARE(before.readAll(), QByteArray(R"({"PromptBox": "True"})"));
    QVERIFY(!promptBox(file));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0604);
}

void TestEnvironmentSettings::setPromptBoxKeepsTheRest_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("state");
    // The whole file afterwards.
    QTest::addColumn<QByteArray>("expected");

    // 12345678901234567890 exceeds a 64-bit integer, and 9007199254740993 cannot be held exactly
    // in a double. Their digits, and the spelling 1.50e+3, must survive, so the edit works on the
    // text itself.
    QTest::newRow("numbers with all their digits")
        << QByteArray("{\"big\": 12345678901234567890, \"PromptBox\": \"True\",\n"
                      "  \"odd\": 9007199254740993, \"f\": 1.50e+3}\n")
        << false
        << QByteArray("{\"big\": 12345678901234567890, \"PromptBox\": \"False\",\n"
                      "  \"odd\": 9007199254740993, \"f\": 1.50e+3}\n");
    // A parser would merge the repeated AppList keys; both must remain as written.
    QTest::newRow("duplicate keys")
        << QByteArray(R"({"AppList": {"a": {"Vandu_2_0": "x"}}, "AppList": {"b": {}},)"
                      R"( "PromptBox":"True"})")
        << false
        << QByteArray(R"({"AppList": {"a": {"Vandu_2_0": "x"}}, "AppList": {"b": {}},)"
                      R"( "PromptBox":"False"})");
    QTest::newRow("two flags, layout and an invalid byte")
        << QByteArray("{\r\n\t\"PromptBox\" :\ttrue ,\r\n\t\"n\": \"caf\xe9 \\\"}\\\"\",\r\n"
                      "\t\"Prompt\\u0042ox\": {\"nested\": [1, \"}\"]}\r\n}")
        << false
        << QByteArray("{\r\n\t\"PromptBox\" :\t\"False\" ,\r\n\t\"n\": \"caf\xe9 \\\"}\\\"\",\r\n"
                      "\t\"Prompt\\u0042ox\": \"False\"\r\n}");
    // Explicit lengths keep the NUL and the bytes after it. The expected text is one byte shorter
    // because "True" is one letter shorter than "False".
    QTest::newRow("NUL after the object")
        << QByteArray("{\"PromptBox\": \"False\"}\n\0tail", 29) << true
        << QByteArray("{\"PromptBox\": \"True\"}\n\0tail", 28);
    // Writing the state the file already has still returns true and leaves every byte as it was.
    QTest::newRow("already in that state") << QByteArray("{ \"PromptBox\" : \"False\" }") << false
                                           << QByteArray("{ \"PromptBox\" : \"False\" }");
}

void TestEnvironmentSettings::setPromptBoxKeepsTheRest()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, state);
    QFETCH(QByteArray, expected);

    const QString file = path("android_app.json");
    QVERIFY(fixture::writeFile(file, content));
    QVERIFY(setPromptBox(state, file));
    QCOMPARE(fixture::readBytes(file), expected);
    QCOMPARE(promptBox(file), state);
    QCOMPARE(errorCode, 0);
}

void TestEnvironmentSettings::setPromptBoxKeepsAttributesAndNeighbours()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("android_app.json"));
    const QByteArray encoded = QFile::encodeName(file);
    QVERIFY(fixture::writeFile(file, "{\"PromptBox\": \"True\", \"n\": 12345678901234567890}"));
    QCOMPARE(::chmod(encoded.constData(), 0640), 0);
    // An access control list that lets one more user read it, and an
    // attribute of the administrator's own.
    QProcess setfacl;
    // Grants read access to uid 65534 through an ACL, which must survive the rewrite. The test
    // needs the setfacl tool.
    setfacl.start(QStringLiteral("setfacl"),
                  {QStringLiteral("-m"), QStringLiteral("u:65534:r"), file});
    QVERIFY2(setfacl.waitForFinished() && setfacl.exitCode() == 0,
             "setfacl (package acl) is needed");
    QCOMPARE(::setxattr(encoded.constData(), "user.origin", "upgrade", 7, 0), 0);
    // Files kept beside it by an administrator, old enough to look stale.
    const QStringList neighbours{file + QStringLiteral(".backup"),
                                 file + QStringLiteral(".202612")};
    for (const QString &neighbour : neighbours) {
        QVERIFY(fixture::writeFile(neighbour, "{}"));
        QFile old(neighbour);
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                QFileDevice::FileModificationTime));
    }
    // Reads an extended attribute into a 256-byte buffer; a missing attribute gives an empty
    // array.
    const auto attribute = [&encoded](const char *name) {
        char value[256];
        const ssize_t size = ::getxattr(encoded.constData(), name, value, sizeof value);
        return size < 0 ? QByteArray() : QByteArray(value, int(size));
    };
    const QByteArray acl = attribute("system.posix_acl_access");
    QVERIFY(!acl.isEmpty());
    struct stat before;
    QCOMPARE(::stat(encoded.constData(), &before), 0);

    QVERIFY(setPromptBox(false, file));
    QCOMPARE(fixture::readBytes(file),
             QByteArray("{\"PromptBox\": \"False\", \"n\": 12345678901234567890}"));
    struct stat after;
    QCOMPARE(::stat(encoded.constData(), &after), 0);
    // A new file was renamed over it, carrying what the old one had.
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(int(after.st_mode & 07777), int(before.st_mode & 07777));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(attribute("system.posix_acl_access"), acl);
    QCOMPARE(attribute("user.origin"), QByteArray("upgrade"));
    for (const QString &neighbour : neighbours)
        QVERIFY2(QFileInfo::exists(neighbour), qPrintable(neighbour));
    // The file and its two neighbours, with no temporary file left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void TestEnvironmentSettings::setPromptBoxLeavesHardLinkedFile()
{
    const QString file = path("android_app.json");
    const QString other = path("another-name.json");
    const QByteArray content = "{\"PromptBox\": \"True\"}";
    QVERIFY(fixture::writeFile(file, content));
    QFile::remove(other);
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
    // With a second hard link, a rename would leave the other name on the old content. The call
    // therefore returns false and changes neither name.
    QVERIFY(!setPromptBox(false, file));
    QCOMPARE(fixture::readBytes(file), content);
    QCOMPARE(fixture::readBytes(other), content);
    QVERIFY(promptBox(file));
    // Removes the second name so later tests find the file with a single link.
    QFile::remove(other);
}

void TestEnvironmentSettings::nonAsciiUnderLatin1Locale()
{
    // Inside this scope the locale's 8-bit codec is Latin-1, which cannot hold the CJK characters
    // or the euro sign in the command.
    fixture::Latin1Locale latin1;
    const QString command =
        QStringLiteral("am start -n com.\u4f8b\u5b50/.Main --es t \u00e9\u20ac");
    const QString file = path("android_app.json");
    QJsonObject package{{QStringLiteral("Vandu_2_0"), command}};
    QJsonObject top{{QStringLiteral("PromptBox"), QStringLiteral("True")},
                    {QStringLiteral("AppList"), QJsonObject{{QStringLiteral("P"), package}}}};
    QVERIFY(fixture::writeFile(file, QJsonDocument(top).toJson()));

    // Vandu_2_1 uses the Vandu_2_0 entry. The command must come back whole both before and after
    // setPromptBox rewrites the file, and the file must hold its UTF-8 bytes.
    QCOMPARE(vandu1tovandu2CMD(QStringLiteral("P"), VanduVersion::Vandu_2_1, file), command);
    setPromptBox(false, file);
    QVERIFY(fixture::readBytes(file).contains(command.toUtf8()));
    QCOMPARE(vandu1tovandu2CMD(QStringLiteral("P"), VanduVersion::Vandu_2_0, file), command);
    QCOMPARE(errorCode, 0);
}

void TestEnvironmentSettings::userName_data()
{
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QString>("name");

    using V = VanduVersion;
    const QByteArray unit = "[Unit]\nDescription=daemon\n\n[Service]\nUser=vandu_user\n"
                            "ExecStart=/usr/bin/zazuved\n";
    // Vandu_1_0 gives "Vandu" without reading, so the unit file is absent in this row.
    QTest::newRow("1.0 without reading") << V::Vandu_1_0 << fixture::missing() << "Vandu";
    QTest::newRow("Unknown") << V::Unknown << unit << "";
    // A value below every generation, like Unknown, gives an empty name.
    QTest::newRow("below the table") << V(-1) << unit << "";
    QTest::newRow("2.0") << V::Vandu_2_0 << unit << "vandu_user";
    QTest::newRow("2.4") << V::Vandu_2_4 << unit << "vandu_user";
    QTest::newRow("value with blank") << V::Vandu_2_1 << QByteArray("User=Vandu A\n") << "Vandu A";
    // Both User values are joined with no separator.
    QTest::newRow("two User lines")
        << V::Vandu_2_0 << QByteArray("User=Vandu1\nUser=Vandu2\n") << "Vandu1Vandu2";
    QTest::newRow("no User line") << V::Vandu_2_0 << QByteArray("[Service]\nGroup=g\n") << "";
    QTest::newRow("no unit file") << V::Vandu_2_0 << fixture::missing() << "";
}

void TestEnvironmentSettings::userName()
{
    QFETCH(VanduVersion, version);
    QFETCH(QByteArray, unit);
    QFETCH(QString, name);

    // A path that needs quoting for the shell.
    const QString file = path("it's a unit.service");
    // The apostrophe and spaces in the file name need quoting for the shell, so the path must
    // reach the reader intact.
    QVERIFY(fixture::writeFile(file, unit));
    QCOMPARE(getVanduUserName(version, file), name);
    // No row sets an error, not even a missing unit file or a missing User line.
    QCOMPARE(errorCode, 0);
}

void TestEnvironmentSettings::startCommand_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("package");
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("error");

    using V = VanduVersion;
    const QByteArray settings = "{\"PromptBox\": \"True\", " + appList + "}";
    // Rows show that 2.1 reuses 2.0's command, that package names are case-sensitive, and that
    // wrong value types give an empty command without an error.
    QTest::newRow("2.0") << settings << "P" << V::Vandu_2_0 << "K" << 0;
    QTest::newRow("2.1 shares 2.0") << settings << "P" << V::Vandu_2_1 << "K" << 0;
    QTest::newRow("2.3 not listed") << settings << "P" << V::Vandu_2_3 << "" << 0;
    QTest::newRow("1.0 not listed") << settings << "P" << V::Vandu_1_0 << "" << 0;
    QTest::newRow("unlisted package") << settings << "S" << V::Vandu_2_0 << "" << 0;
    QTest::newRow("package case") << settings << "p" << V::Vandu_2_0 << "" << 0;
    QTest::newRow("package not an object") << settings << "Q" << V::Vandu_2_0 << "" << 0;
    QTest::newRow("command not a string") << settings << "R" << V::Vandu_2_3 << "" << 0;
    // Only a missing file or a missing or non-object AppList sets error 2.
    QTest::newRow("no AppList") << QByteArray(R"({"PromptBox": "True"})") << "P" << V::Vandu_2_0
                                << "" << 2;
    QTest::newRow("AppList not an object")
        << QByteArray(R"({"AppList": "P"})") << "P" << V::Vandu_2_0 << "" << 2;
    QTest::newRow("no file") << fixture::missing() << "P" << V::Vandu_2_0 << "" << 2;
    // An invalid byte inside another package's entry does not stop P's command from being found.
    QTest::newRow("invalid byte in another entry")
        << QByteArray("{\"AppList\": {\"P\": {\"Vandu_2_0\": \"K\"}, \"Q\": \"\xff\"}}") << "P"
        << V::Vandu_2_0 << "K" << 0;
}

void TestEnvironmentSettings::startCommand()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, package);
    QFETCH(VanduVersion, version);
    QFETCH(QString, command);
    QFETCH(int, error);

    const QString file = path("android_app.json");
    QVERIFY(fixture::writeFile(file, content));
    QCOMPARE(vandu1tovandu2CMD(package, version, file), command);
    QCOMPARE(errorCode, error);
}

QTEST_GUILESS_MAIN(TestEnvironmentSettings)
#include "tst_environmentsettings.moc"
