// SPDX-License-Identifier: MIT
// Whether the notice of a new environment generation is due for this user,
// and settling it once shown: the shared settings file's flag is cleared
// where the user may rewrite the file; where it stays root's, the user's own
// state folder remembers the file as it was when the notice was shown, so
// the notice comes once per user and again only after the file changes.
#pragma once

#include "paths.h"
#include "userfolders.h"

#include <QString>

namespace UpdateNotice {

// The file's flag says the notice is due, and this user has not seen it for
// the file as it is now.
bool isDue(const QString &settingsFile = QLatin1String(Paths::appSettingsFile),
           const QString &stateFolder = UserFolders::stateFolder());

// After a marked request: clears the flag in the file, or, when the user
// cannot rewrite it and it still says the notice is due, records that this
// user has seen it for the file as it is now. Returns the reason the record
// could not be kept, or an empty string.
QString settle(const QString &settingsFile = QLatin1String(Paths::appSettingsFile),
               const QString &stateFolder = UserFolders::stateFolder());

} // namespace UpdateNotice
