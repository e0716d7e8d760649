// SPDX-License-Identifier: MIT
// Window placement and the plain warning box.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace publisherFunc {

// Where a widget of the given size goes on a screen of the given size:
// centred, raised by 100 pixels, each half truncated on its own.
QPoint centredPosition(const QSize &screen, const QSize &widget);
void moveToWindowCenter(QWidget *widget);
void showTextBox(QString text);

} // namespace publisherFunc
