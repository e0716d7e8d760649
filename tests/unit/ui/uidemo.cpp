// SPDX-License-Identifier: MIT
// Shows one of the launcher's dialogs as a person would see it, for the
// screenshot script: "uidemo busy|error [LOCALE]".
#include "busydialog.h"
#include "platform/corveldialog.h"
#include "windowhelpers.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 ||
        (args.at(1) != QLatin1String("busy") && args.at(1) != QLatin1String("error"))) {
        std::fprintf(stderr, "usage: uidemo busy|error [LOCALE]\n");
        return 2;
    }
    QTranslator translator;
    if (args.size() > 2) {
        const QString qm =
            QStringLiteral(LAUNCHER_BUILT_QM_DIR "/vanduapplauncher_%1.qm").arg(args.at(2));
        if (!translator.load(qm)) {
            std::fprintf(stderr, "uidemo: cannot load %s\n", qPrintable(qm));
            return 1;
        }
        app.installTranslator(&translator);
    }
    // Never outlive the screenshot run.
    QTimer::singleShot(60000, &app, &QApplication::quit);

    const QIcon logo(QStringLiteral(":/icon/diz_messagebox_logo_32px.svg"));
    if (args.at(1) == QLatin1String("busy")) {
        BusyDialog dialog(logo);
        dialog.setWindowIcon(logo);
        dialog.setTitle(QObject::tr("Starting the Android environment..."));
        dialog.show();
        publisherFunc::moveToWindowCenter(&dialog);
        return app.exec();
    }
    CorvelDialog box;
    box.setTitle(
        QObject::tr("Errors occurred in the Android environment, please restart your computer"));
    box.addSpacing(10);
    box.setIcon(logo);
    box.addButton(QObject::tr("OK"));
    box.show();
    publisherFunc::moveToWindowCenter(&box);
    return box.exec();
}
