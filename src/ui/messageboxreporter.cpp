// SPDX-License-Identifier: MIT
#include "messageboxreporter.h"

#include "corveldialog.h"
#include "errorlog.h"

#include <QIcon>
#include <QObject>

namespace ApkLauncherSpace {

void installMessageBoxReporter()
{
    setMessageBoxReporter([](const QString &description) {
        // Each description gets a new parentless dialog on the stack; exec() blocks until OK,
        // Escape or the close button ends it, and the dialog is destroyed on return.
        CorvelDialog box(nullptr);
        box.setTitle(description);
        box.addSpacing(10);
        box.setIcon(QIcon(QStringLiteral(":/icon/diz_messagebox_logo_32px.svg")));
        box.addButton(QObject::tr("OK"), false, CorvelDialog::ButtonNormal);
        box.exec();
    });
}

} // namespace ApkLauncherSpace
