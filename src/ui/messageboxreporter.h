// SPDX-License-Identifier: MIT
// The message box of an error report: a dialog with the description, the
// bundle's logo and one "OK" button.
#pragma once

namespace ApkLauncherSpace {

// Makes outLog show its boxes as this dialog; called once the application
// object exists.
void installMessageBoxReporter();

} // namespace ApkLauncherSpace
