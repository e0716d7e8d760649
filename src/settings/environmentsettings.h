// SPDX-License-Identifier: MIT
// Readers of the environment's version file, the daemon unit file and the
// launcher's application settings file. Every call reads its file afresh.
#pragma once

#include "launcherenums.h"
#include "paths.h"

#include <QString>

namespace ApkLauncherSpace {

VanduVersion getVanduVersion(const QString &versionFile = QLatin1String(Paths::versionFile));
VanduVersion getVanduRealVersion(const QString &versionFile = QLatin1String(Paths::versionFile));
bool promptBox(const QString &settingsFile = QLatin1String(Paths::appSettingsFile));
// Whether the file holds the flag in that state now (a file without the
// flag counts, as the flag is never added); false when it could not be
// rewritten, which leaves it untouched.
bool setPromptBox(const bool &state,
                  const QString &settingsFile = QLatin1String(Paths::appSettingsFile));
QString getVanduUserName(VanduVersion version,
                         const QString &unitFile = QLatin1String(Paths::daemonUnitFile));
QString vandu1tovandu2CMD(const QString &package, VanduVersion version,
                          const QString &settingsFile = QLatin1String(Paths::appSettingsFile));

} // namespace ApkLauncherSpace
