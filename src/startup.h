// SPDX-License-Identifier: MIT
// The steps of a launcher start before and after the single-instance election.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;
class QtSingleApplication;
class UpgradeCheck;
class Work;

namespace Startup {

// The launcher draws widgets only: a display connection made while an object
// of this class lives never loads OpenGL, which takes a good part of the
// start-up. `restore`, called once the application object exists, settles
// that choice and puts the variable back as it was, so the programs the
// launcher starts inherit the environment unchanged; a choice the user has
// made is left alone.
class WidgetsOnlyDisplay
{
public:
    WidgetsOnlyDisplay();
    ~WidgetsOnlyDisplay();
    WidgetsOnlyDisplay(const WidgetsOnlyDisplay &) = delete;
    WidgetsOnlyDisplay &operator=(const WidgetsOnlyDisplay &) = delete;
    void restore();

private:
    bool m_set = false;
};

// Installs the translation for the system locale when one is installed.
void installTranslation(QCoreApplication &app, QTranslator &translator);

QStringList utf8Arguments(int argc, char **argv);

// Reports a command line without package and start command; returns the
// exit status.
int reportTooFewArguments();

// Whether an argument that goes into the request holds the separator of its
// fields, which would split it into other fields.
bool argumentsHoldSeparator(const QStringList &arguments);
// Reports an argument that holds the separator; returns the exit status.
int reportSeparatorInArgument();

// Whether the command line's package names may be used at all.
bool argumentsAreValid(const QStringList &arguments);
// Reports refused package names; returns the exit status.
int reportInvalidPackageName();

// The start command of this start: the one given, or for a three-argument
// start the one the start-command table lists. Empty, with the reason in
// `refusal`, when the table's start command names a program that may not run.
QString startCommandFromArguments(const QStringList &arguments, QString *refusal);

// Waits for the upgrade check, within a bound, while events are handled.
bool awaitUpgradeCheck(UpgradeCheck &check);

// The request string of this start: the upgrade check's answer and the
// Android package folded in.
QString composeRequest(const QStringList &arguments, const QString &startCommand,
                       bool upgradeAvailable);
// Reports a refused program; returns the exit status.
int reportRefusedProgram(const QString &refusal);

// Hands the request to the running instance, once the election has found
// one; false when this process has become the running instance instead.
bool forwardToRunningInstance(QtSingleApplication &app, const QString &request);

// Logs that this start took over from an instance that ended without
// letting go of the lock.
void reportTakenOverLock(const QtSingleApplication &app);

// Runs queued requests until none is left and no later start is waiting.
void runQueue(Work &work, QtSingleApplication &app);

} // namespace Startup
