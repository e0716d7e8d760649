// SPDX-License-Identifier: MIT
// The three environment adapters and their factory, run against the
// simulated environment: status checks, installation, start, quick
// start-up checks, the readiness probe and shell quoting.
#include "apklaunvandu_1_0.h"
#include "apklaunvandu_2_0.h"
#include "apklaunvandu_2_1.h"
#include "simfixture.h"

#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ApkLauncherSpace;

// Declaring these enums as metatypes lets them be data columns and be read back by QFETCH.
Q_DECLARE_METATYPE(ApkLauncherSpace::VanduVersion)
Q_DECLARE_METATYPE(ApkLauncherSpace::ApkStatus)
Q_DECLARE_METATYPE(ApkLauncherSpace::ErrorCode)

namespace {

using Knobs = QMap<QString, QString>;
// This path is written as the androidScript attribute of most settings files.
const QString kScript = QStringLiteral("/usr/bin/vandu-android-script");
// This unit name is written as the service attribute, and is expected in the systemctl calls.
const QString kService = QStringLiteral("vandu-container.service");

// Returns base with every key of extra added, where extra wins on a shared key.
Knobs with(Knobs base, const Knobs &extra)
{
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// True only when a recorded call of the tool has exactly these arguments, in this order.
bool hasCall(const QString &tool, const QStringList &arguments)
{
    return Sim::calls(tool).contains(QStringList{tool} + arguments);
}

} // namespace

class TestAdapters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void factory_data();
    void factory();
    void hostProcess_data();
    void hostProcess();
    void status2_0_data();
    void status2_0();
    void install2_0_data();
    void install2_0();
    void start_data();
    void start();
    void unitTimes_data();
    void unitTimes();
    void quickPreconditions_data();
    void quickPreconditions();
    void status1_0_data();
    void status1_0();
    void install1_0_data();
    void install1_0();
    void readiness_data();
    void readiness();
    void shellQuoting_data();
    void shellQuoting();
    // Ends the launch service; init() starts another for the next case.
    void launchServiceGone();

private:
    // Every call writes the same file in the temporary directory, so each case replaces the
    // previous case's settings.
    QString settings(const Knobs &attributes);

    QTemporaryDir m_dir;
    QScopedPointer<LaunchServiceProxy> m_service;
    // The launch service started once the sandbox's own has gone.
    ReplacementService m_ownService;
    // A script tool whose "package-list NAME" prints the whole list, as a
    // tool does that does not filter by name.
    QString m_fullListScript;
};

// The test must run inside the sandbox. The working directory becomes an empty "cwd" folder, which
// shellQuoting checks at its end.
void TestAdapters::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("SIM_STATE"), "run inside sim/run-sandbox");
    QVERIFY(m_dir.isValid());
    m_service.reset(openLaunchService());
    QVERIFY2(m_service->isValid(), qPrintable(m_service->lastError().message()));
    // Commands smuggled into a shell would create files here.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cwd")));
    QVERIFY(QDir::setCurrent(m_dir.filePath(QStringLiteral("cwd"))));

    m_fullListScript = m_dir.filePath(QStringLiteral("full-list-script"));
    QFile script(m_fullListScript);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // For "package-list" the wrapper drops every further argument, so the real script lists all
    // packages. Every other command is passed through unchanged.
    script.write("#!/bin/sh\n"
                 "[ \"$1\" = package-list ] && exec /usr/bin/vandu-android-script package-list\n"
                 "exec /usr/bin/vandu-android-script \"$@\"\n");
    script.close();
    // The wrapper must be executable by its owner to be run as the androidScript.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestAdapters::init()
{
    // A case may have stopped the service.
    QVERIFY(m_ownService.ensureRunning());
}

void TestAdapters::cleanupTestCase()
{
    // Ends the replacement, if one was started; true when none is left running.
    QVERIFY(m_ownService.stop());
}

QString TestAdapters::settings(const Knobs &attributes)
{
    const QString path = m_dir.filePath(QStringLiteral("android_app.json"));
    if (!writeSettings(path, attributes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestAdapters::factory_data()
{
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<QString>("adapterClass");

    // An empty adapterClass means the factory must return no adapter and set ApkLauncherError.
    QTest::newRow("Unknown") << VanduVersion::Unknown << "";
    QTest::newRow("Vandu_1_0") << VanduVersion::Vandu_1_0 << "1.0";
    QTest::newRow("Vandu_2_0") << VanduVersion::Vandu_2_0 << "2.0";
    QTest::newRow("Vandu_2_1") << VanduVersion::Vandu_2_1 << "2.1";
    QTest::newRow("Vandu_2_3") << VanduVersion::Vandu_2_3 << "";
    QTest::newRow("Vandu_2_4") << VanduVersion::Vandu_2_4 << "";
}

void TestAdapters::factory()
{
    QFETCH(VanduVersion, version);
    QFETCH(QString, adapterClass);

    const QString file = settings({{"androidScript", kScript}});
    VanduVersion generation = version;
    ApkInfo record(generation, "com.example.app", "start", "", file);
    // A leftover error code shows that a successful factory call itself resets errorCode to
    // Normal.
    errorCode = code(ErrorCode::ApkInstallError); // left over from an earlier request
    std::unique_ptr<ApkLauncher> launcher(getApkLauncher(*m_service, record));

    if (adapterClass.isEmpty()) {
        QVERIFY(!launcher);
        QCOMPARE(errorCode, code(ErrorCode::ApkLauncherError));
        return;
    }
    QVERIFY(launcher);
    QCOMPARE(errorCode, code(ErrorCode::Normal));
    QCOMPARE(dynamic_cast<ApkLaunVandu_1_0 *>(launcher.get()) != nullptr, adapterClass == "1.0");
    // The 2.1 adapter is also a 2.0 adapter.
    QCOMPARE(dynamic_cast<ApkLaunVandu_2_0 *>(launcher.get()) != nullptr,
             adapterClass == "2.0" || adapterClass == "2.1");
    QCOMPARE(dynamic_cast<ApkLaunVandu_2_1 *>(launcher.get()) != nullptr, adapterClass == "2.1");
}

void TestAdapters::hostProcess_data()
{
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<bool>("running");

    QTest::newRow("runs under the environment's account") << Knobs{} << true;
    // The process runs, but only under root, which does not count as running.
    QTest::newRow("runs under root only") << Knobs{{"ENV_ACCOUNT", "root"}} << false;
    QTest::newRow("not running") << Knobs{{"ENV_UP", "0"}} << false;
}

void TestAdapters::hostProcess()
{
    QFETCH(Knobs, knobs);
    QFETCH(bool, running);

    Sim::reset(knobs);
    AdapterUnderTest adapter(*m_service, VanduVersion::Vandu_2_0,
                             settings({{"androidScript", kScript}}));
    // For the 2.0 adapter getServicStatus() is compared as a bool: running or not.
    QCOMPARE(adapter.as<ApkLaunVandu_2_0>()->getServicStatus(), running);
}

void TestAdapters::status2_0_data()
{
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<bool>("script");
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<ApkStatus>("status");
    QTest::addColumn<ErrorCode>("error");
    QTest::addColumn<bool>("dpkg");
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<bool>("removeApk");

    // Besides the status and error code, each row says whether dpkg was queried, whether an
    // uninstall -k was sent and whether the APK file was removed.
    const auto v20 = VanduVersion::Vandu_2_0;
    const Knobs dingding{{"APK_FILES", "dingding_v5.1.5.apk"}};
    QTest::newRow("no androidScript") << v20 << false << Knobs{} << ApkStatus::Unknown
                                      << ErrorCode::ApkInfoError << false << false << false;
    QTest::newRow("listing fails") << v20 << true << Knobs{{"LIST", "fail"}} << ApkStatus::Unknown
                                   << ErrorCode::PreconditionsError << false << false << false;
    QTest::newRow("empty listing") << v20 << true << Knobs{{"LIST", "empty"}} << ApkStatus::Unknown
                                   << ErrorCode::PreconditionsError << false << false << false;
    QTest::newRow("not listed") << v20 << true << Knobs{{"INSTALLED", "org.other.app"}}
                                << ApkStatus::NotInstalled << ErrorCode::Normal << false << false
                                << false;
    // The listing holds "COM.EXAMPLE.APPS" and still counts as installed. The 2.0 match ignores
    // case and accepts the name inside a longer entry.
    QTest::newRow("listed without regard to case, as a substring")
        << v20 << true << Knobs{{"INSTALLED", "COM.EXAMPLE.APPS"}, {"APK_FILES", ""}}
        << ApkStatus::Install << ErrorCode::Normal << false << false << false;
    // For 2.0 an ERROR reply without the name counts as not installed with no error. The 1.0 rows
    // below give Unknown and PreconditionsError instead.
    QTest::newRow("ERROR reply without the name")
        << v20 << true << Knobs{{"LIST", "error"}} << ApkStatus::NotInstalled << ErrorCode::Normal
        << false << false << false;
    QTest::newRow("listed, empty files folder: no dpkg")
        << v20 << true << Knobs{{"APK_FILES", ""}} << ApkStatus::Install << ErrorCode::Normal
        << false << false << false;
    // With dingding's APK file and package version 5.15.1, the table says the build is current.
    // The status is Install, and the APK file is removed.
    QTest::newRow("listed, table build current (5.15.1)")
        << v20 << true << with(dingding, {{"PACKAGE_VERSION", "5.15.1"}}) << ApkStatus::Install
        << ErrorCode::Normal << true << false << true;
    // With 5.15.2 the table says outdated. The Android package is uninstalled with -k and the file
    // is kept.
    QTest::newRow("listed, table build outdated (5.15.2)")
        << v20 << true << with(dingding, {{"PACKAGE_VERSION", "5.15.2"}}) << ApkStatus::NotInstalled
        << ErrorCode::Normal << true << true << false;
    // An APK name that the table does not know skips the dpkg query and still leads to an
    // uninstall.
    QTest::newRow("listed, APK name not in the table")
        << v20 << true << Knobs{{"APK_FILES", "notes_1.2.apk"}, {"PACKAGE_VERSION", "5.15.1"}}
        << ApkStatus::NotInstalled << ErrorCode::Normal << false << true << false;
    // Sorted without regard to case, dingding comes before Zeta.
    QTest::newRow("first APK by name without regard to case")
        << v20 << true
        << Knobs{{"APK_FILES", "Zeta.apk,dingding_v5.1.5.apk"}, {"PACKAGE_VERSION", "5.15.1"}}
        << ApkStatus::Install << ErrorCode::Normal << true << false << true;
    // The 2.1 adapter gives the same outcome as the 2.0 row, since it inherits this check.
    QTest::newRow("2.1 inherits: table build outdated")
        << VanduVersion::Vandu_2_1 << true << with(dingding, {{"PACKAGE_VERSION", "5.15.2"}})
        << ApkStatus::NotInstalled << ErrorCode::Normal << true << true << false;
}

void TestAdapters::status2_0()
{
    QFETCH(VanduVersion, version);
    QFETCH(bool, script);
    QFETCH(Knobs, knobs);
    QFETCH(ApkStatus, status);
    QFETCH(ErrorCode, error);
    QFETCH(bool, dpkg);
    QFETCH(bool, uninstall);
    QFETCH(bool, removeApk);

    Sim::reset(knobs);
    AdapterUnderTest adapter(*m_service, version,
                             settings(script ? Knobs{{"androidScript", kScript}} : Knobs{}));
    // This snapshot of the files folder is compared after the check: it is either emptied or left
    // exactly as it was.
    const QStringList apksBefore = Sim::apkFiles("com.example.app");

    QCOMPARE(adapter.launcher->checkApkStatus(), status);
    QCOMPARE(adapter.record->status, status);
    QCOMPARE(errorCode, code(error));
    QCOMPARE(hasCall("dpkg", {"-s", "com.example.app"}), dpkg);
    QCOMPARE(hasCall("android-script", {"uninstall", "-k", "com.example.app"}), uninstall);
    QCOMPARE(!Sim::journal("removeApk").isEmpty(), removeApk);
    QCOMPARE(Sim::apkFiles("com.example.app"), removeApk ? QStringList() : apksBefore);
    // Whenever androidScript is set, a listing is requested, whatever the outcome.
    if (script)
        QVERIFY(hasCall("android-script", {"package-list"}));
}

void TestAdapters::install2_0_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<ApkStatus>("status");
    QTest::addColumn<ErrorCode>("error");
    QTest::addColumn<QString>("installed");

    // Android package not installed, with two APK files. Ignoring case, "a.apk" sorts before
    // "B.apk", so a.apk is the one installed.
    const Knobs fresh{{"INSTALLED", "org.other.app"}, {"APK_FILES", "B.apk,a.apk"}};
    QTest::newRow("no androidScript")
        << false << fresh << ApkStatus::InstallFailed << ErrorCode::ApkInfoError << "";
    QTest::newRow("no APK file") << true << with(fresh, {{"APK_FILES", ""}})
                                 << ApkStatus::InstallFailed << ErrorCode::ApkInfoError << "";
    QTest::newRow("installed: first APK by name, listed afterwards")
        << true << fresh << ApkStatus::Install << ErrorCode::Normal << "a.apk";
    // The install is still attempted once with a.apk. The status becomes NotInstalled because the
    // later listing lacks the package.
    QTest::newRow("install fails: not listed")
        << true << with(fresh, {{"INSTALL", "fail"}}) << ApkStatus::NotInstalled
        << ErrorCode::ApkInstallError << "a.apk";
    // The install was sent, but the listing after it fails, so the status is Unknown and the error
    // is the install error.
    QTest::newRow("listing fails after installing")
        << true << with(fresh, {{"LIST", "fail"}}) << ApkStatus::Unknown
        << ErrorCode::ApkInstallError << "a.apk";
}

void TestAdapters::install2_0()
{
    QFETCH(bool, script);
    QFETCH(Knobs, knobs);
    QFETCH(ApkStatus, status);
    QFETCH(ErrorCode, error);
    QFETCH(QString, installed);

    Sim::reset(knobs);
    AdapterUnderTest adapter(*m_service, VanduVersion::Vandu_2_0,
                             settings(script ? Knobs{{"androidScript", kScript}} : Knobs{}));
    const QStringList apksBefore = Sim::apkFiles("com.example.app");

    QCOMPARE(adapter.launcher->installApk(), status);
    QCOMPARE(adapter.record->status, status);
    QCOMPARE(errorCode, code(error));
    // Only the install calls of android-script are collected; listing calls are ignored.
    QList<QStringList> installs;
    for (const QStringList &call : Sim::calls("android-script"))
        if (call.value(1) == "install")
            installs << call;
    if (installed.isEmpty()) {
        QVERIFY(installs.isEmpty());
    } else {
        QCOMPARE(installs.size(), 1);
        QCOMPARE(installs.first(), (QStringList{"android-script", "install",
                                                "/opt/apps/com.example.app/files/" + installed}));
    }
    // Only a successful installation removes the APK files.
    const bool removed = status == ApkStatus::Install;
    QCOMPARE(Sim::apkFiles("com.example.app"), removed ? QStringList() : apksBefore);
}

void TestAdapters::start_data()
{
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<QString>("start");
    QTest::addColumn<ErrorCode>("error");

    // Two rows per generation, six in all: the start succeeds or fails.
    for (auto version :
         {VanduVersion::Vandu_1_0, VanduVersion::Vandu_2_0, VanduVersion::Vandu_2_1}) {
        const QString name = Qt_enumToString(version);
        QTest::newRow(qPrintable(name + " started")) << version << "ok" << ErrorCode::Normal;
        QTest::newRow(qPrintable(name + " start fails"))
            << version << "fail" << ErrorCode::ApkStartErro;
    }
}

void TestAdapters::start()
{
    QFETCH(VanduVersion, version);
    QFETCH(QString, start);
    QFETCH(ErrorCode, error);

    Sim::reset({{"START", start}});
    AdapterUnderTest adapter(*m_service, version, settings({{"androidScript", kScript}}));
    // The status is preset to Install, and the check below shows StartApk leaves it even when the
    // start fails.
    adapter.record->status = ApkStatus::Install;
    adapter.launcher->StartApk();
    QCOMPARE(errorCode, code(error));
    QCOMPARE(adapter.record->status, ApkStatus::Install);
    // The record's start command, "android-start -u Vandu com.example.app", reaches the tool with
    // "Vandu" as it stands.
    QVERIFY(hasCall("android-start", {"-u", "Vandu", "com.example.app"}));
}

void TestAdapters::unitTimes_data()
{
    QTest::addColumn<QString>("activeTime");
    QTest::addColumn<int>("state");

    // Local time, the given number of seconds ago, in the format the unit's Active: line shows.
    const auto ago = [](int seconds) {
        return QDateTime::currentDateTime().addSecs(-seconds).toString("yyyy-MM-dd hh:mm:ss");
    };
    // "past", "future", "absent" and "none" are knob values the simulator turns into times. State
    // 0 is ready, 1 is coming up, -1 is not active. The 15 s and 5 s rows put the cut-off between
    // them.
    QTest::newRow("an hour ago: ready") << "past" << 0;
    QTest::newRow("15 s ago: ready") << ago(15) << 0;
    QTest::newRow("5 s ago: coming up") << ago(5) << 1;
    QTest::newRow("in the future: ready") << "future" << 0;
    QTest::newRow("inactive, no time: not active") << "absent" << -1;
    QTest::newRow("no Active: line") << "none" << -1;
}

void TestAdapters::unitTimes()
{
    QFETCH(QString, activeTime);
    QFETCH(int, state);

    Sim::reset({{"GENERATION", "1.0"}, {"ACTIVE_TIME", activeTime}});
    AdapterUnderTest adapter(*m_service, VanduVersion::Vandu_1_0,
                             settings({{"androidScript", kScript}, {"service", kService}}));
    QCOMPARE(adapter.as<ApkLaunVandu_1_0>()->getServicStatus(), state);
    QCOMPARE(errorCode, code(ErrorCode::Normal));
    // The status query goes to the user's systemd with the unit named by the service attribute.
    QVERIFY(hasCall("systemctl", {"status", "--user", kService}));
}

void TestAdapters::quickPreconditions_data()
{
    QTest::addColumn<VanduVersion>("version");
    QTest::addColumn<Knobs>("attributes");
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<ErrorCode>("error");
    QTest::addColumn<bool>("createIcon");

    const Knobs both{{"androidScript", kScript}, {"service", kService}};
    QTest::newRow("2.0 host process running")
        << VanduVersion::Vandu_2_0 << both << Knobs{} << true << ErrorCode::Normal << false;
    QTest::newRow("1.0 activated an hour ago")
        << VanduVersion::Vandu_1_0 << both << Knobs{{"GENERATION", "1.0"}, {"ACTIVE_TIME", "past"}}
        << true << ErrorCode::Normal << false;
    QTest::newRow("1.0 activated in the future")
        << VanduVersion::Vandu_1_0 << both
        << Knobs{{"GENERATION", "1.0"}, {"ACTIVE_TIME", "future"}} << true << ErrorCode::Normal
        << false;
    // The unit is down but still shows an old activation time, and the quick check expects true
    // with no status line.
    QTest::newRow("1.0 stopped unit, old time still shown")
        << VanduVersion::Vandu_1_0 << both
        << Knobs{{"GENERATION", "1.0"}, {"ENV_UP", "0"}, {"ACTIVE_TIME", "2020-01-01 08:00:00"}}
        << true << ErrorCode::Normal << false;
    // Without a service attribute the 1.0 check fails with ApkInfoError and calls no systemctl at
    // all.
    QTest::newRow("1.0 no service attribute")
        << VanduVersion::Vandu_1_0 << Knobs{{"androidScript", kScript}}
        << Knobs{{"GENERATION", "1.0"}, {"ENV_UP", "0"}} << false << ErrorCode::ApkInfoError
        << false;
    QTest::newRow("2.1 ready, document browser entry present")
        << VanduVersion::Vandu_2_1 << both
        << Knobs{{"GENERATION", "2.1"}, {"DOCUMENTSUI_ENTRY", "present"}} << true
        << ErrorCode::Normal << false;
    // When the document browser's entry is missing, the 2.1 check asks the service for createicon
    // and still reports ready.
    QTest::newRow("2.1 ready, document browser entry missing")
        << VanduVersion::Vandu_2_1 << both << Knobs{{"GENERATION", "2.1"}} << true
        << ErrorCode::Normal << true;
}

void TestAdapters::quickPreconditions()
{
    QFETCH(VanduVersion, version);
    QFETCH(Knobs, attributes);
    QFETCH(Knobs, knobs);
    QFETCH(bool, ready);
    QFETCH(ErrorCode, error);
    QFETCH(bool, createIcon);

    Sim::reset(knobs);
    AdapterUnderTest adapter(*m_service, version, settings(attributes));
    QStringList statuses;
    // Collects every status line the adapter reports during the check.
    adapter.launcher->setStatusReport([&statuses](const QString &status) { statuses << status; });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(adapter.launcher->checkPreconditions(), ready);
    // The quick check must return within 3000 ms, so it may not wait for the environment.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(errorCode, code(error));
    // The environment was not found down: no status line.
    QCOMPARE(statuses, QStringList());
    // The unit is never started in these rows.
    QVERIFY(!hasCall("systemctl", {"start", "--user", kService}));
    if (!attributes.contains("service") && version == VanduVersion::Vandu_1_0)
        QVERIFY(Sim::calls("systemctl").isEmpty());
    QCOMPARE(!Sim::journal("createicon").isEmpty(), createIcon);
    if (version == VanduVersion::Vandu_2_1)
        QVERIFY(QFile::exists("/usr/share/applications/com.android.documentsui.desktop"));
}

void TestAdapters::status1_0_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<ApkStatus>("status");
    QTest::addColumn<ErrorCode>("error");

    QTest::newRow("no androidScript")
        << "" << Knobs{} << ApkStatus::Unknown << ErrorCode::ApkInfoError;
    QTest::newRow("listed") << kScript << Knobs{} << ApkStatus::Install << ErrorCode::Normal;
    QTest::newRow("empty reply") << kScript << Knobs{{"LIST", "empty"}} << ApkStatus::Unknown
                                 << ErrorCode::PreconditionsError;
    QTest::newRow("reply beginning ERROR") << kScript << Knobs{{"LIST", "error"}}
                                           << ApkStatus::Unknown << ErrorCode::PreconditionsError;
    QTest::newRow("failed listing, nothing printed")
        << kScript << Knobs{{"LIST", "fail"}} << ApkStatus::Unknown
        << ErrorCode::PreconditionsError;
    QTest::newRow("name not in the reply") << "FULL" << Knobs{{"INSTALLED", "org.other.app"}}
                                           << ApkStatus::NotInstalled << ErrorCode::Normal;
    QTest::newRow("name in the reply, case-sensitive")
        << "FULL" << Knobs{{"INSTALLED", "org.other.app,com.example.app.lite"}}
        << ApkStatus::Install << ErrorCode::Normal;
    QTest::newRow("name differs in case only") << "FULL" << Knobs{{"INSTALLED", "Com.Example.App"}}
                                               << ApkStatus::NotInstalled << ErrorCode::Normal;
}

void TestAdapters::status1_0()
{
    QFETCH(QString, script);
    QFETCH(Knobs, knobs);
    QFETCH(ApkStatus, status);
    QFETCH(ErrorCode, error);

    // "FULL" stands for the wrapper script that prints the whole listing, so the name match itself
    // is tested.
    if (script == "FULL")
        script = m_fullListScript;
    Sim::reset(with(knobs, {{"GENERATION", "1.0"}}));
    AdapterUnderTest adapter(
        *m_service, VanduVersion::Vandu_1_0,
        settings(script.isEmpty() ? Knobs{{"service", kService}}
                                  : Knobs{{"androidScript", script}, {"service", kService}}));
    QCOMPARE(adapter.launcher->checkApkStatus(), status);
    QCOMPARE(adapter.record->status, status);
    QCOMPARE(errorCode, code(error));
    // Sent to the launch service in its exact form.
    // The service's shell gets the checked program by its quoted absolute path.
    QCOMPARE(Sim::journal("startCmd\t'" + script + "' package-list com.example.app\t").size(),
             script.isEmpty() ? 0 : 1);
}

void TestAdapters::install1_0_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<Knobs>("knobs");
    QTest::addColumn<ApkStatus>("status");
    QTest::addColumn<ErrorCode>("error");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("rechecked");

    const Knobs fresh{{"INSTALLED", "org.other.app"}, {"APK_FILES", "B.apk,a.apk"}};
    QTest::newRow("no androidScript")
        << false << fresh << ApkStatus::InstallFailed << ErrorCode::ApkInfoError << false << false;
    QTest::newRow("no APK file") << true << with(fresh, {{"APK_FILES", ""}})
                                 << ApkStatus::InstallFailed << ErrorCode::ApkInfoError << false
                                 << false;
    // The exact success reply installs with no re-check, and only this case removes the APK file.
    QTest::newRow("exact install success reply")
        << true << fresh << ApkStatus::Install << ErrorCode::Normal << true << false;
    // A reply that lacks its line end is not taken as success, so the listing is checked again and
    // finds the package.
    QTest::newRow("reply without its line end, listed on re-check")
        << true << with(fresh, {{"INSTALL", "noeol"}}) << ApkStatus::Install << ErrorCode::Normal
        << true << true;
    QTest::newRow("install fails, not listed on re-check")
        << true << with(fresh, {{"INSTALL", "fail"}}) << ApkStatus::NotInstalled
        << ErrorCode::ApkInstallError << true << true;
    // The re-check's ERROR reply leaves the status Unknown, with the install error kept.
    QTest::newRow("install fails, re-check replies ERROR")
        << true << with(fresh, {{"INSTALL", "fail"}, {"LIST", "error"}}) << ApkStatus::Unknown
        << ErrorCode::ApkInstallError << true << true;
}

void TestAdapters::install1_0()
{
    QFETCH(bool, script);
    QFETCH(Knobs, knobs);
    QFETCH(ApkStatus, status);
    QFETCH(ErrorCode, error);
    QFETCH(bool, sent);
    QFETCH(bool, rechecked);

    Sim::reset(with(knobs, {{"GENERATION", "1.0"}}));
    AdapterUnderTest adapter(
        *m_service, VanduVersion::Vandu_1_0,
        settings(script ? Knobs{{"androidScript", m_fullListScript}, {"service", kService}}
                        : Knobs{{"service", kService}}));
    const QStringList apksBefore = Sim::apkFiles("com.example.app");

    QCOMPARE(adapter.launcher->installApk(), status);
    QCOMPARE(adapter.record->status, status);
    QCOMPARE(errorCode, code(error));
    QCOMPARE(Sim::journal("startCmd\t'" + m_fullListScript + "'" +
                          " install -r /opt/apps/com.example.app/files/a.apk\t")
                 .size(),
             sent ? 1 : 0);
    // Any re-check shows up as a package-list line for the package.
    QCOMPARE(Sim::journal(" package-list com.example.app\t").size(), rechecked ? 1 : 0);
    // Only the exact success reply removes the APK file.
    const bool removed = sent && !rechecked;
    QCOMPARE(!Sim::journal("removeApk").isEmpty(), removed);
    QCOMPARE(Sim::apkFiles("com.example.app"), removed ? QStringList() : apksBefore);
}

void TestAdapters::readiness_data()
{
    QTest::addColumn<QString>("checkready");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // minMs and maxMs bound the time the probe may take. READY after 1 s must return between 1000
    // and 1600 ms.
    QTest::newRow("READY at once") << "ready" << 30000 << true << 0 << 1000;
    QTest::newRow("READY after 1 s") << "after:1" << 30000 << true << 1000 << 1600;
    QTest::newRow("never") << "never" << 1500 << false << 1500 << 1900;
    // READY without a line end, and READY with a non-zero status, are both refused, so these rows
    // time out like "never".
    QTest::newRow("READY without line end") << "noeol" << 1500 << false << 1500 << 1900;
    QTest::newRow("READY with non-zero status") << "fail" << 1500 << false << 1500 << 1900;
}

void TestAdapters::readiness()
{
    QFETCH(QString, checkready);
    QFETCH(int, timeoutMs);
    QFETCH(bool, ready);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    Sim::reset({{"GENERATION", "2.1"}, {"CHECKREADY", checkready}});
    AdapterUnderTest adapter(*m_service, VanduVersion::Vandu_2_1,
                             settings({{"androidScript", kScript}}));
    QElapsedTimer clock;
    clock.start();
    // The probe polls until ready or until timeoutMs have passed.
    QCOMPARE(adapter.as<ApkLaunVandu_2_1>()->thread_checkPreconditions(timeoutMs), ready);
    const qint64 elapsed = clock.elapsed();
    qInfo("readiness wait returned %s after %lld ms", ready ? "true" : "false", elapsed);
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    // Each call of the "Vandu" tool is one readiness probe.
    const int probes = Sim::calls("Vandu").size();
    QVERIFY(probes >= 1);
    if (!ready) {
        // The poller ends at its next step and never probes again.
        QTest::qWait(700);
        QVERIFY(Sim::calls("Vandu").size() <= probes + 1);
        const int settled = Sim::calls("Vandu").size();
        QTest::qWait(500);
        QCOMPARE(Sim::calls("Vandu").size(), settled);
    }
}

void TestAdapters::shellQuoting_data()
{
    QTest::addColumn<QString>("value");

    // Each value holds shell syntax that would create a file named pwnedN in the working directory
    // if a shell ran it.
    QTest::newRow("single quote") << "a'b;touch pwned1";
    QTest::newRow("semicolon") << "x; touch pwned2 #";
    QTest::newRow("command substitution") << "$(touch pwned3)";
    QTest::newRow("backquotes") << "`touch pwned4`";
    QTest::newRow("newline") << "l1\ntouch pwned5";
}

void TestAdapters::shellQuoting()
{
    QFETCH(QString, value);

    // The value as the desktop package name, reaching the dpkg query.
    Sim::reset({{"PACKAGE", value},
                {"ANDROID_PACKAGE", "com.example.app"},
                {"APK_FILES", "dingding_v5.1.5.apk"},
                {"PACKAGE_VERSION", "5.15.1"}});
    {
        AdapterUnderTest adapter(*m_service, VanduVersion::Vandu_2_0,
                                 settings({{"androidScript", kScript}}), value, "com.example.app");
        // Current only when dpkg saw the exact name.
        QCOMPARE(adapter.launcher->checkApkStatus(), ApkStatus::Install);
        QVERIFY(hasCall("dpkg", {"-s", value}));
        // One dpkg call only, so the value was not split into more commands.
        QCOMPARE(Sim::calls("dpkg").size(), 1);
    }

    // The value as the unit name, reaching both systemctl commands.
    Sim::reset({{"GENERATION", "1.0"}, {"SERVICE_UNIT", value}, {"ACTIVE_TIME", "past"}});
    {
        AdapterUnderTest adapter(*m_service, VanduVersion::Vandu_1_0,
                                 settings({{"androidScript", kScript}, {"service", value}}));
        auto *v10 = adapter.as<ApkLaunVandu_1_0>();
        // With an activation time long past, the unit counts as ready (0).
        QCOMPARE(v10->getServicStatus(), 0);
        v10->startService();
        // Both systemctl calls must carry the value as one argument, exactly, and in this order.
        QCOMPARE(Sim::calls("systemctl"),
                 (QList<QStringList>{{"systemctl", "status", "--user", value},
                                     {"systemctl", "start", "--user", value}}));
    }
    // An empty working directory shows that no value ran as a command.
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

void TestAdapters::launchServiceGone()
{
    Sim::reset({{"GENERATION", "1.0"}});
    // The service's call count so far. The service is set to exit after one more call, and the
    // threadCall below expects no valid reply.
    const int served = Sim::simctl({"get", "service_calls"}).trimmed().toInt();
    Sim::simctl({"set", "SERVICE_EXIT_AFTER", QString::number(served + 1)});
    AdapterUnderTest adapter(*m_service, VanduVersion::Vandu_1_0,
                             settings({{"androidScript", kScript}, {"service", kService}}));
    auto *v10 = adapter.as<ApkLaunVandu_1_0>();

    QString output = "previous";
    bool success = true;
    // The failed call leaves success false and output unchanged.
    v10->threadCall(kScript + " package-list com.example.app", &output, &success);
    QVERIFY(!success);
    QCOMPARE(output, QStringLiteral("previous"));

    // With the service gone, the listing fails like an empty reply: Unknown and
    // PreconditionsError.
    QCOMPARE(v10->checkApkStatus(), ApkStatus::Unknown);
    QCOMPARE(errorCode, code(ErrorCode::PreconditionsError));

    // Never reported, changes nothing.
    errorCode = code(ErrorCode::Normal);
    adapter.record->status = ApkStatus::Install;
    // Removing the APK file without the service neither sets an error nor changes the status, and
    // the file stays.
    v10->removeApkFile("com.example.app");
    QCOMPARE(errorCode, code(ErrorCode::Normal));
    QCOMPARE(adapter.record->status, ApkStatus::Install);
    QCOMPARE(Sim::apkFiles("com.example.app"), QStringList{"com.example.app.apk"});

    // A failed createicon is not reported either.
    Sim::reset({{"GENERATION", "2.1"}});
    AdapterUnderTest v21(*m_service, VanduVersion::Vandu_2_1,
                         settings({{"androidScript", kScript}}));
    // A new service runs only after init(). checkPreconditions still gives true and Normal, even
    // though createicon fails.
    QVERIFY(v21.launcher->checkPreconditions());
    QCOMPARE(errorCode, code(ErrorCode::Normal));
}

QTEST_MAIN(TestAdapters)
#include "tst_adapters.moc"
