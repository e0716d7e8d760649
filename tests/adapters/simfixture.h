// SPDX-License-Identifier: MIT
// Helpers for adapter tests that run inside the simulated environment's
// sandbox: knob control through simctl, the tool and service journals, a
// settings file of the test's own and adapters built on it.
#pragma once

#include "apkinfo.h"
#include "apklauncher.h"
#include "apklauncherfactory.h"
#include "launchserviceproxy.h"
#include "paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <memory>

namespace Sim {

// Launch service journal lines written before the current case.
inline int &journalBaseline()
{
    static int lines = 0;
    return lines;
}

inline QStringList journalLines();

inline QString simctl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("simctl"), arguments);
    process.waitForFinished(30000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("simctl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Fresh knobs for one case: the simulator's defaults (a 2.0 environment
// that is up, com.example.app's APK file delivered) with the Android
// package com.example.app installed, then the overrides.
inline void reset(const QMap<QString, QString> &overrides)
{
    QMap<QString, QString> knobs{{"INSTALLED", "com.example.app"}};
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        knobs.insert(it.key(), it.value());
    QStringList arguments{QStringLiteral("init")};
    for (auto it = knobs.cbegin(); it != knobs.cend(); ++it)
        arguments << QStringLiteral("--set") << it.key() + QLatin1Char('=') + it.value();
    simctl(arguments);
    simctl({QStringLiteral("layout")});
    simctl({QStringLiteral("calls"), QStringLiteral("--clear")});
    journalBaseline() = 0;
    journalBaseline() = journalLines().size();
}

// Every stand-in tool call since the last reset: tool name, then arguments.
inline QList<QStringList> calls(const QString &tool = QString())
{
    QList<QStringList> result;
    const QJsonArray all = QJsonDocument::fromJson(
                               simctl({QStringLiteral("calls"), QStringLiteral("--json")}).toUtf8())
                               .array();
    for (const QJsonValue &call : all) {
        QStringList fields;
        for (const QJsonValue &field : call.toArray())
            fields << field.toString();
        if (tool.isEmpty() || fields.value(0) == tool)
            result << fields;
    }
    return result;
}

// The launch service's journal since the last reset.
inline QStringList journalLines()
{
    QStringList lines =
        simctl({QStringLiteral("journal")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(journalBaseline());
}

// The journal lines since the last reset that mention text.
inline QStringList journal(const QString &text)
{
    return journalLines().filter(text);
}

inline QStringList apkFiles(const QString &package)
{
    return QDir(QStringLiteral("/opt/apps/%1/files").arg(package))
        .entryList({QStringLiteral("*.apk")}, QDir::Files);
}

} // namespace Sim

// One adapter with its record, built from a settings file of the test's own.
struct AdapterUnderTest
{
    AdapterUnderTest(LaunchServiceProxy &service, ApkLauncherSpace::VanduVersion generation,
                     const QString &settingsFile, const QString &package = "com.example.app",
                     const QString &androidPackage = QString())
        : version(generation)
    {
        record = std::make_unique<ApkLauncherSpace::ApkInfo>(
            version, package, QStringLiteral("android-start -u Vandu com.example.app"),
            androidPackage, settingsFile);
        launcher.reset(ApkLauncherSpace::getApkLauncher(service, *record));
    }

    template <typename Adapter> Adapter *as() const
    {
        return dynamic_cast<Adapter *>(launcher.get());
    }

    ApkLauncherSpace::VanduVersion version;
    std::unique_ptr<ApkLauncherSpace::ApkInfo> record;
    std::unique_ptr<ApkLauncherSpace::ApkLauncher> launcher;
};

// Writes a settings file whose generation objects all hold the given
// attributes; an empty map gives empty generation objects.
inline bool writeSettings(const QString &path, const QMap<QString, QString> &attributes)
{
    QJsonObject generation;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        generation.insert(it.key(), it.value());
    const QJsonObject settings{{"PromptBox", "False"},
                               {"AppList", QJsonObject()},
                               {"Vandu_1_0", generation},
                               {"Vandu_2_0", generation},
                               {"Vandu_2_1", generation}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(settings).toJson()) > 0;
}

// A launch service of the test's own, started in place of the sandbox's
// when a case has stopped that one; ended with the test.
class ReplacementService
{
public:
    ~ReplacementService() { stop(); }

    // True once the service's name has an owner, started anew if it had none.
    bool ensureRunning()
    {
        QDBusConnectionInterface *bus = QDBusConnection::systemBus().interface();
        const QString name = QLatin1String(Paths::launchServiceName);
        if (bus->isServiceRegistered(name))
            return true;
        if (!stop())
            return false;
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.start(qEnvironmentVariable("SIM_SERVICE_BIN"), QStringList());
        if (!m_process.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([&] { return bool(bus->isServiceRegistered(name)); }, 10000);
    }

    // True once no copy of the test's own runs.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.kill();
        return m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

inline LaunchServiceProxy *openLaunchService()
{
    return new LaunchServiceProxy(QLatin1String(Paths::launchServiceName),
                                  QLatin1String(Paths::launchServicePath),
                                  QDBusConnection::systemBus());
}
