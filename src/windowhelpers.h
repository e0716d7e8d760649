// Window placement and the plain warning box.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

class CorvelDialog;
class QWidget;

namespace publisherFunc {

// Where a widget of the given size goes on a screen of the given size:
// centred, raised by 100 pixels, each half truncated on its own.
QPoint centredPosition(const QSize &screen, const QSize &widget);
void moveToWindowCenter(QWidget *widget);
// Shows a status line as the busy dialog's title, after 20 ms of event
// handling, with the dialog widened to 50 pixels beyond its first width.
void showBusyStatus(CorvelDialog &dialog, int firstWidth, const QString &status);
void showTextBox(QString text);

} // namespace publisherFunc
