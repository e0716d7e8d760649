// SPDX-License-Identifier: MIT
// Programs named by the shared settings file run only when nobody but root
// and the current user can change the file, nor the program: the same rule
// that privilege tools apply to their own files and the programs they trust.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace TrustedProgram {

// The first word of a command line as /bin/sh splits it: blanks are space,
// tab and line feed only (a vertical tab or a carriage return is part of a
// word for the shell, so it is here too).
QString programOf(const QString &command);

// A command named by the settings file, as it is to run.
struct Command
{
    // The absolute path the check found for the command's first word; empty
    // when it may not run.
    QString program;
    // What followed the first word, as written (from the blank that ended it).
    QString rest;
    // Why it may not run, or empty.
    QString refusal;

    bool mayRun() const { return refusal.isEmpty(); }
    // For /bin/sh: the first word replaced by the quoted absolute path, so
    // the shell looks nothing up again.
    QString shellCommand() const;
    // For a program started without a shell: the rest split at every single
    // blank, empty parts kept.
    QStringList arguments() const;
};

// The command with its program looked up and checked for the user. A
// program without a slash is looked up in the absolute folders of PATH only
// (never an empty or relative entry, which the shell would take for the
// working folder). It must be a regular file; it, every folder above it and
// every symbolic link on the way must be owned by root or the user, and none
// may be writable by group or others, except a folder with the sticky bit (as
// /tmp), where others cannot replace what they do not own.
Command resolve(const QString &command, uid_t user);

// Why the command's program may not run for the user, or an empty string.
QString refusal(const QString &command, uid_t user);

// Why the settings file may not be trusted to name programs for the user, or
// an empty string: the file and every folder above it (and where a link
// leads) must belong to root or the user and be writable by nobody else. The
// reason names the file with its owner and mode.
QString settingsRefusal(const QString &settingsFile, uid_t user);

// A command read from the settings file: refused when the file may not be
// trusted, else resolved as above.
Command fromSettings(const QString &command, const QString &settingsFile, uid_t user);

} // namespace TrustedProgram
