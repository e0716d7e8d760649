// SPDX-License-Identifier: MIT
// Window placement, pictures of the icon bundle for the screen, and the plain
// warning box.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace publisherFunc {

// Where a widget of the given size goes on a screen of the given size:
// centred, raised by 100 pixels, each half truncated on its own.
QPoint centredPosition(const QSize &screen, const QSize &widget);
void moveToWindowCenter(QWidget *widget);
// The picture at a bundle path, or its twice-as-large version ("name@2x.png")
// when the screen has more than one device pixel to the pixel and the bundle
// holds one; that version comes with a pixel ratio of 2, so it is shown at the
// same size, only sharper.
QPixmap bundlePixmap(const QString &path, qreal devicePixelRatio);
void showTextBox(QString text);

} // namespace publisherFunc
