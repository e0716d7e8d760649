// SPDX-License-Identifier: MIT
// Programs named by the shared settings file run only from places that no
// user other than root and the current user can change: the same rule that
// privilege tools apply to the programs they trust.
#pragma once

#include <QString>

#include <sys/types.h>

namespace TrustedProgram {

// The program of a command line: its first blank-separated word.
QString programOf(const QString &command);

// Why the command's program may not run for the user, or an empty string
// when it may. A program without a slash is looked up on PATH, as the shell
// would. It must be a regular file; it, every folder above it and every
// symbolic link on the way must be owned by root or the user, and none may be
// writable by group or others, except a folder with the sticky bit (as /tmp),
// where others cannot replace what they do not own.
QString refusal(const QString &command, uid_t user);

} // namespace TrustedProgram
