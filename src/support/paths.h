// SPDX-License-Identifier: MIT
// Every fixed path and name through which the launcher meets the system.
#pragma once

namespace Paths {

constexpr const char versionFile[] = "/usr/share/config/vandu_version.json";
constexpr const char appSettingsFile[] = "/usr/share/config/android_app.json";
constexpr const char daemonUnitFile[] = "/etc/systemd/system/zazuved-daemon.service";
constexpr const char logFile[] = "/usr/share/log/log.txt";
constexpr const char translationTemplate[] =
    "/usr/share/VanduAppLauncher/translations/vanduapplauncher_%1.qm";

// %1 package name, %2 package name
constexpr const char appIconTemplate[] = "/opt/apps/%1/entries/icons/hicolor/512x512/apps/%2.png";
constexpr const char desktopEntryTemplate[] = "/opt/apps/%1/entries/applications/%2.desktop";
// %1 the user's desktop folder, %2 package name
constexpr const char desktopShortcutTemplate[] = "%1/%2.desktop";
// %1 environment user name, %2 Android package
constexpr const char environmentIconTemplate[] = "/home/%1/icons/%2.png";
// %1 package name (, %2 APK file name)
constexpr const char apkDirTemplate[] = "/opt/apps/%1/files";
constexpr const char apkPathTemplate[] = "/opt/apps/%1/files/%2";

constexpr const char documentsUiDesktopEntry[] =
    "/usr/share/applications/com.android.documentsui.desktop";

// The launch service's bus name and object path, which the build reads from
// launchservice.xml; its interface name is LaunchServiceProxy's.
constexpr const char launchServiceName[] = LAUNCH_SERVICE_NAME;
constexpr const char launchServicePath[] = LAUNCH_SERVICE_PATH;

} // namespace Paths
