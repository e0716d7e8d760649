// The one writer of the launcher's error log.
#pragma once

#include "paths.h"

#include <QString>

namespace ApkLauncherSpace {

// Appends one line describing the current errorCode, optionally shows the
// description in a modal message box, and returns errorCode.
int outLog(const QString &file, const int &line, const QString &description, bool showBox,
           const QString &logPath = QLatin1String(Paths::logFile));

} // namespace ApkLauncherSpace
