// SPDX-License-Identifier: MIT
// Which display the application draws on. Window-manager hints, the startup
// notification and placement fixes speak the X protocol and run only there;
// a Wayland session leaves placement and focus to its compositor.
#pragma once

namespace DisplayPlatform {

// True when the application's windows are X11 windows (Qt's xcb platform,
// whether on an X server or on a Wayland compositor's Xwayland).
bool isX11();

} // namespace DisplayPlatform
