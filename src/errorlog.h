// SPDX-License-Identifier: MIT
// The one writer of the launcher's error log.
#pragma once

#include "paths.h"

#include <QString>

class QDateTime;

namespace ApkLauncherSpace {

// The line outLog appends for a call at the given time with the given error
// code, newline included. Line breaks in the file name and the description
// (LF, VT, FF, CR, NEL, U+2028, U+2029) become blanks, so one call is one line.
QString logLine(const QDateTime &time, int code, const QString &file, int line,
                const QString &description);

// Appends one line describing the current errorCode, optionally shows the
// description in a modal message box, and returns errorCode.
int outLog(const QString &file, const int &line, const QString &description, bool showBox,
           const QString &logPath = QLatin1String(Paths::logFile));

} // namespace ApkLauncherSpace
