// SPDX-License-Identifier: MIT
#include "upgradecheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Stands in for apt on PATH: prints the upgradable list of its folder, or,
// when asked to hang, first waits on a child that outlives it if not killed.
const char fakeApt[] = R"(#!/bin/sh
dir=$(dirname "$0")
[ "$*" = "list --upgradable" ] || exit 100
echo "WARNING: apt does not have a stable CLI interface." >&2
if [ -e "$dir/hang" ]; then
    sleep 60 &
    echo $! > "$dir/sleeper.tmp" && mv "$dir/sleeper.tmp" "$dir/sleeper"
    wait
fi
echo "Listing..."
cat "$dir/upgradable"
)";

bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // A zombie has ended; only its parent's reaping is left.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

class TestUpgradeCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void answersFromTheUpgradableList_data();
    void answersFromTheUpgradableList();
    void waitHandlesEventsAndEndsAtItsBound();
    void destructionKillsTheCheck();

private:
    qint64 sleeperPid();

    QTemporaryDir m_dir;
};

void TestUpgradeCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile apt(m_dir.filePath(QStringLiteral("apt")));
    QVERIFY(apt.open(QIODevice::WriteOnly));
    apt.write(fakeApt);
    apt.close();
    QVERIFY(apt.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + qgetenv("PATH"));
}

void TestUpgradeCheck::init()
{
    QFile::remove(m_dir.filePath(QStringLiteral("hang")));
    QFile::remove(m_dir.filePath(QStringLiteral("sleeper")));
}

void TestUpgradeCheck::answersFromTheUpgradableList_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QByteArray>("upgradable");
    QTest::addColumn<bool>("available");

    const QByteArray line = "com.example.app/stable 9.9.9 arm64 [upgradable from: 1.0.0]\n";
    QTest::newRow("listed") << "com.example.app" << line << true;
    QTest::newRow("part of a listed name") << "example" << line << true;
    QTest::newRow("another package") << "org.other.app" << line << false;
    QTest::newRow("empty list") << "com.example.app" << QByteArray() << false;
    QTest::newRow("dot taken literally") << "com.example.ap." << line << false;
    QTest::newRow("quote in the name") << "it's" << QByteArray("it's/stable 2 arm64\n") << true;
    QTest::newRow("shell words stay words")
        << "$(touch injected)" << QByteArray("$(touch injected)/stable\n") << true;
}

void TestUpgradeCheck::answersFromTheUpgradableList()
{
    QFETCH(QString, package);
    QFETCH(QByteArray, upgradable);
    QFETCH(bool, available);

    QFile list(m_dir.filePath(QStringLiteral("upgradable")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write(upgradable);
    list.close();

    UpgradeCheck check;
    check.start(package);
    QCOMPARE(check.upgradeAvailable(30000), available);
    QVERIFY(check.isFinished());
    QVERIFY(!QFile::exists(QStringLiteral("injected")));
}

qint64 TestUpgradeCheck::sleeperPid()
{
    const QString path = m_dir.filePath(QStringLiteral("sleeper"));
    if (!QTest::qWaitFor([&path] { return QFile::exists(path); }, 10000))
        return -1;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : -1;
}

void TestUpgradeCheck::waitHandlesEventsAndEndsAtItsBound()
{
    QFile(m_dir.filePath(QStringLiteral("hang"))).open(QIODevice::WriteOnly);
    UpgradeCheck check;
    QElapsedTimer clock;
    clock.start();
    check.start(QStringLiteral("com.example.app"));
    // Starting does not wait for the command.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    const qint64 sleeper = sleeperPid();
    QVERIFY(sleeper > 0);
    QVERIFY(!check.isFinished());

    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    clock.restart();
    QCOMPARE(check.upgradeAvailable(500), false);
    const qint64 waited = clock.elapsed();
    QVERIFY2(waited >= 490 && waited < 5000, qPrintable(QString::number(waited)));
    QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("ticks: %1").arg(ticks)));
    // The command was given up with everything it started.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(sleeper), 5000);
    QVERIFY(check.isFinished());
}

void TestUpgradeCheck::destructionKillsTheCheck()
{
    QFile(m_dir.filePath(QStringLiteral("hang"))).open(QIODevice::WriteOnly);
    auto check = std::make_unique<UpgradeCheck>();
    check->start(QStringLiteral("com.example.app"));
    const qint64 sleeper = sleeperPid();
    QVERIFY(sleeper > 0);
    QElapsedTimer clock;
    clock.start();
    check.reset();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(sleeper), 5000);
}

QTEST_GUILESS_MAIN(TestUpgradeCheck)
#include "tst_upgradecheck.moc"
