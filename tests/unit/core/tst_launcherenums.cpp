// SPDX-License-Identifier: MIT
#include "launcherenums.h"

#include <QtTest>

using namespace ApkLauncherSpace;

namespace {

// Checks the name conversions of VanduVersion, ApkStatus and ErrorCode. Each value from 0 up has
// its exact listed name, numbers outside the list give a null name, each name maps back to its
// value, and text that is not an exact name returns the fallback passed in. nameOf and valueOf
// pick the enum by Kind, so one data table drives all three enums.
enum Kind { Version, Status, Error };

// The cast is also made for -1 and for one past the last name, which the names test expects to
// give a null string.
QString nameOf(int kind, int value)
{
    switch (kind) {
    case Version:
        return Qt_enumToString(static_cast<VanduVersion>(value));
    case Status:
        return Qt_enumToString(static_cast<ApkStatus>(value));
    default:
        return Qt_enumToString(static_cast<ErrorCode>(value));
    }
}

// fallback is cast to the enum and passed to Qt_stringToEnum, which the rows expect back whenever
// name matches no enumerator.
int valueOf(int kind, int fallback, const QString &name)
{
    switch (kind) {
    case Version:
        return static_cast<int>(Qt_stringToEnum(static_cast<VanduVersion>(fallback), name));
    case Status:
        return static_cast<int>(Qt_stringToEnum(static_cast<ApkStatus>(fallback), name));
    default:
        return static_cast<int>(Qt_stringToEnum(static_cast<ErrorCode>(fallback), name));
    }
}

} // namespace

class TestLauncherEnums : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void unmatchedText_data();
    void unmatchedText();
    void errorCodeStartsNormal();
};

void TestLauncherEnums::names_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");

    const QStringList versions = {"Unknown",   "Vandu_1_0", "Vandu_2_0",
                                  "Vandu_2_1", "Vandu_2_3", "Vandu_2_4"};
    const QStringList statuses = {"Unknown", "NotInstalled", "Install", "InstallFailed"};
    const QStringList errors = {"Normal",
                                "ArgumentsError",
                                "ApkInfoError",
                                "ApkLauncherError",
                                "PreconditionsError",
                                "ApkInstallError",
                                "VanduVersionError",
                                "ApkStartErro",
                                "DBusServiceError"};
    const QList<QPair<int, QStringList>> tables = {
        {Version, versions}, {Status, statuses}, {Error, errors}};
    // Rows are named kind/value; for example, 2/7 is ErrorCode 7, named ApkStartErro.
    for (const auto &table : tables) {
        for (int value = 0; value < table.second.size(); ++value)
            QTest::addRow("%d/%d", table.first, value)
                << table.first << value << table.second[value];
        // Numbers outside the table have no name, not "Unknown".
        QTest::addRow("%d/below", table.first) << table.first << -1 << QString();
        QTest::addRow("%d/above", table.first)
            << table.first << int(table.second.size()) << QString();
    }
}

void TestLauncherEnums::names()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QString, name);

    const QString actual = nameOf(kind, value);
    QCOMPARE(actual, name);
    // QCOMPARE on QString treats null and empty as equal, so whether the name is null is compared
    // separately.
    QCOMPARE(actual.isNull(), name.isNull());
    if (name.isNull())
        return;
    // Every name converts back to its own value, whatever the fallback.
    for (int fallback : {0, 1, 3})
        QCOMPARE(valueOf(kind, fallback, name), value);
}

void TestLauncherEnums::unmatchedText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("fallback");
    QTest::addColumn<QString>("text");

    // Matching is exact and case-sensitive, blanks are not trimmed, and digits are not read as
    // numbers.
    QTest::newRow("lower case") << int(Version) << 0 << "vandu_2_0";
    QTest::newRow("trailing blank") << int(Version) << 0 << "Vandu_2_0 ";
    QTest::newRow("leading blank") << int(Version) << 0 << " Vandu_2_0";
    QTest::newRow("no 2.2 generation") << int(Version) << 1 << "Vandu_2_2";
    QTest::newRow("prefix only") << int(Version) << 2 << "Vandu_2";
    QTest::newRow("empty") << int(Version) << 5 << "";
    QTest::newRow("status case") << int(Status) << 2 << "notinstalled";
    // The full word does not match, because the enumerator is spelled ApkStartErro.
    QTest::newRow("full spelling of 7") << int(Error) << 0 << "ApkStartError";
    QTest::newRow("number as text") << int(Error) << 3 << "2";
}

void TestLauncherEnums::unmatchedText()
{
    QFETCH(int, kind);
    QFETCH(int, fallback);
    QFETCH(QString, text);

    QCOMPARE(valueOf(kind, fallback, text), fallback);
}

void TestLauncherEnums::errorCodeStartsNormal()
{
    // errorCode is global, and nothing in this program sets it, so this sees its initial value,
    // Normal.
    QCOMPARE(errorCode, 0);
}

// A core application is enough because no widgets are made.
QTEST_GUILESS_MAIN(TestLauncherEnums)
#include "tst_launcherenums.moc"
