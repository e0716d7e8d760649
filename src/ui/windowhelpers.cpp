// SPDX-License-Identifier: MIT
#include "windowhelpers.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace publisherFunc {

QPoint centredPosition(const QSize &screen, const QSize &widget)
{
    // Each half is truncated on its own, before the subtraction.
    return QPoint(screen.width() / 2 - widget.width() / 2,
                  screen.height() / 2 - widget.height() / 2 - 100);
}

void moveToWindowCenter(QWidget *widget)
{
    if (!widget)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Relative to the desktop's origin: the screen's own offset is not added.
    widget->move(centredPosition(screen->geometry().size(), widget->size()));
}

QPixmap bundlePixmap(const QString &path, qreal devicePixelRatio)
{
    if (devicePixelRatio > 1.0) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        int dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot <= slash)
            dot = path.size();
        const QString large = QString(path).insert(dot, QLatin1String("@2x"));
        if (QFile::exists(large)) {
            const QPixmap pixmap(large);
            if (!pixmap.isNull())
                return pixmap;
        }
    }
    return QPixmap(path);
}

void showTextBox(QString text)
{
    QMessageBox::warning(nullptr, QString(), text, QMessageBox::Ok);
}

} // namespace publisherFunc
