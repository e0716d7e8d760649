// SPDX-License-Identifier: MIT
// Folders of the user's own, for what the launcher keeps per user: never a
// folder that another user could have made or could change.
#pragma once

#include <QString>

namespace UserFolders {

// "$XDG_STATE_HOME/VanduAppLauncher", or "~/.local/state/VanduAppLauncher"
// when XDG_STATE_HOME is unset or not an absolute path.
QString stateFolder();

// "$XDG_CACHE_HOME/VanduAppLauncher", or "~/.cache/VanduAppLauncher" likewise.
QString cacheFolder();

// Makes the folder (and the folders above it that are missing) and makes
// sure it is a real folder, not a link, owned by the current user and open to
// nobody else (its mode is narrowed to 0700 when it is the user's own).
// Returns the reason it cannot be used, or an empty string when it can.
QString makePrivate(const QString &path);

} // namespace UserFolders
