// SPDX-License-Identifier: MIT
// The environment's copy of an application icon, which the root launch
// service rewrites: it must never write through a link that the environment
// account has made in its own folder.
#pragma once

#include <QString>

namespace EnvironmentIcon {

// Why the icons folder may not be written into by the service: it must be a
// real folder (not a link) that belongs to the environment user or root.
// Empty when it may.
QString folderRefusal(const QString &folder, const QString &userName);

// The command the service runs: it replaces the destination, so a link
// there is replaced rather than followed.
QString copyCommand(const QString &source, const QString &destination);

} // namespace EnvironmentIcon
