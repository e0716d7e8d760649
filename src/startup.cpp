// SPDX-License-Identifier: MIT
#include "startup.h"

#include "displayplatform.h"
#include "environmentsettings.h"
#include "errorlog.h"
#include "launcherenums.h"
#include "paths.h"
#include "qtsingleapplication.h"
#include "request.h"
#include "trustedprogram.h"
#include "upgradecheck.h"
#include "waiting.h"
#include "work.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#ifndef QT_NO_OPENGL
#include <QOpenGLContext>
#endif
#include <QTranslator>

#include <cstdio>
#include <unistd.h>

using namespace ApkLauncherSpace;

namespace Startup {

namespace {
// The running instance answers from a thread of its own within milliseconds;
// this bounds the wait on one that is stopped. A request sent again after it
// carries the same identity and is queued once.
constexpr int forwardTimeoutMs = 60000;
constexpr unsigned int betweenRequestsMs = 100;
// The upgradable list takes about two seconds; one that takes far longer
// must not hold the start for ever.
constexpr int upgradeCheckTimeoutMs = 20000;
const char openGlIntegration[] = "QT_XCB_GL_INTEGRATION";
} // namespace

WidgetsOnlyDisplay::WidgetsOnlyDisplay()
{
    if (qEnvironmentVariableIsSet(openGlIntegration))
        return;
    m_set = qputenv(openGlIntegration, QByteArrayLiteral("none"));
}

WidgetsOnlyDisplay::~WidgetsOnlyDisplay()
{
    restore();
}

void WidgetsOnlyDisplay::restore()
{
#ifndef QT_NO_OPENGL
    // The display connection picks its OpenGL integration when first asked.
    // Only the X platform reads the variable; asking another one would load
    // its OpenGL integration for nothing.
    if (m_set && qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
        DisplayPlatform::isX11())
        QOpenGLContext::supportsThreadedOpenGL();
#endif
    if (m_set)
        qunsetenv(openGlIntegration);
    m_set = false;
}

void installTranslation(QCoreApplication &app, QTranslator &translator)
{
    const QString path =
        QString::fromLatin1(Paths::translationTemplate).arg(QLocale::system().name());
    if (QFileInfo::exists(path) && translator.load(path))
        app.installTranslator(&translator);
}

QStringList utf8Arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    return arguments;
}

int reportTooFewArguments()
{
    std::fprintf(stderr,
                 "usage: VanduAppLauncher PACKAGE START_COMMAND [UNUSED [ANDROID_PACKAGE]]\n");
    errorCode = code(ErrorCode::ArgumentsError);
    return outLog(QStringLiteral(__FILE__), __LINE__, QObject::tr("Too few parameters, exit now"),
                  true);
}

bool argumentsAreValid(const QStringList &arguments)
{
    LaunchRequest::Fields fields;
    fields.package = arguments.value(1);
    fields.androidPackageGiven = arguments.size() == 5;
    if (fields.androidPackageGiven)
        fields.androidPackage = arguments.at(4);
    return LaunchRequest::isValid(fields);
}

bool argumentsHoldSeparator(const QStringList &arguments)
{
    // The arguments a request is made of; the third is never read.
    QList<int> used{1, 2};
    if (arguments.size() == 5)
        used << 4;
    for (const int position : qAsConst(used)) {
        if (arguments.value(position).contains(QLatin1String(LaunchRequest::separator)))
            return true;
    }
    return false;
}

int reportSeparatorInArgument()
{
    errorCode = code(ErrorCode::ArgumentsError);
    return outLog(QStringLiteral(__FILE__), __LINE__,
                  QObject::tr("An argument contains the request separator \"####\""), true);
}

int reportInvalidPackageName()
{
    errorCode = code(ErrorCode::ArgumentsError);
    return outLog(QStringLiteral(__FILE__), __LINE__, QObject::tr("Invalid package name"), true);
}

QString startCommandFromArguments(const QStringList &arguments, QString *refusal)
{
    const QString package = arguments.at(1);
    QString startCommand = arguments.at(2);

    if (arguments.size() == 3) {
        const QString listed = vandu1tovandu2CMD(package, getVanduVersion());
        // A settings problem met here belongs to the request, not to start-up.
        errorCode = code(ErrorCode::Normal);
        if (!listed.isEmpty()) {
            // The shared settings file names it, unlike the desktop entry's
            // own. The request carries the program's checked absolute path, so
            // the running instance looks nothing up again.
            const TrustedProgram::Command command = TrustedProgram::fromSettings(
                listed, QLatin1String(Paths::appSettingsFile), ::geteuid());
            if (!command.mayRun()) {
                *refusal =
                    QStringLiteral("start command %1 refused: %2").arg(listed, command.refusal);
                return QString();
            }
            startCommand = command.shellCommand();
        }
    }
    return startCommand;
}

bool awaitUpgradeCheck(UpgradeCheck &check)
{
    return check.upgradeAvailable(upgradeCheckTimeoutMs);
}

QString composeRequest(const QStringList &arguments, const QString &startCommand,
                       bool upgradeAvailable)
{
    const bool withAndroidPackage = arguments.size() == 5;
    return LaunchRequest::compose(arguments.at(1), startCommand, upgradeAvailable,
                                  withAndroidPackage,
                                  withAndroidPackage ? arguments.at(4) : QString());
}

int reportRefusedProgram(const QString &refusal)
{
    errorCode = code(ErrorCode::ApkInfoError);
    outLog(QStringLiteral(__FILE__), __LINE__, refusal, false);
    return outLog(QStringLiteral(__FILE__), __LINE__, QObject::tr("apk attributes error"), true);
}

bool forwardToRunningInstance(QtSingleApplication &app, const QString &request)
{
    // A start refused by an instance that is ending tries again, and takes
    // over once that instance has gone.
    do {
        if (app.sendMessage(request, forwardTimeoutMs))
            return true;
    } while (app.isRunning());
    return false;
}

void reportTakenOverLock(const QtSingleApplication &app)
{
    if (app.takenOverLock().isEmpty())
        return;
    outLog(QStringLiteral(__FILE__), __LINE__,
           QStringLiteral("took over from a launcher that ended without letting go of its "
                          "lock (it held: %1)")
               .arg(app.takenOverLock()),
           false);
}

void runQueue(Work &work, QtSingleApplication &app)
{
    // The first request's dialogs belong before any work starts.
    QCoreApplication::sendPostedEvents(&work, QEvent::MetaCall);
    do {
        while (work.readyWork()) {
            work.doWork();
            publisherFunc::pause(betweenRequestsMs);
        }
        // Starts already connected are served before the instance lets go.
        app.stopListening();
        // Requests taken in while stopping may have dialogs of their own to show.
        QCoreApplication::sendPostedEvents(&work, QEvent::MetaCall);
    } while (work.readyWork() && app.startListening());
    while (work.readyWork()) {
        work.doWork();
    }
}

} // namespace Startup
