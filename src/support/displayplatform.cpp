// SPDX-License-Identifier: MIT
#include "displayplatform.h"

#include <QGuiApplication>

namespace DisplayPlatform {

bool isX11()
{
    // Qt's X11 platform plugin is named "xcb"; every other platform reports false.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace DisplayPlatform
