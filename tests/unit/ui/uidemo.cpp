// SPDX-License-Identifier: MIT
// Shows one of the launcher's dialogs as a person would see it, for the
// screenshot script: "uidemo busy|question|notice|error [LOCALE]".
#include "busydialog.h"
#include "corveldialog.h"
#include "windowhelpers.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

// Reads a dialog kind and an optional locale from the command line, loads that locale's
// translation and then builds and shows one dialog. A one-minute single-shot timer quits the event
// loop whatever is shown. The busy kind shows a BusyDialog centred on screen and runs app.exec();
// the other three kinds fill in a CorvelDialog and return the result of its exec().
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList kinds{QStringLiteral("busy"), QStringLiteral("question"),
                            QStringLiteral("notice"), QStringLiteral("error")};
    // args.at(0) is the program itself, so a kind must be present and be one of the four;
    // otherwise exit with status 2, kept apart from status 1 for a translation that fails to load.
    if (args.size() < 2 || !kinds.contains(args.at(1))) {
        std::fprintf(stderr, "usage: uidemo busy|question|notice|error [LOCALE]\n");
        return 2;
    }
    QTranslator translator;
    if (args.size() > 2) {
        // For example, locale "de" gives vanduapplauncher_de.qm inside the build-time directory
        // LAUNCHER_BUILT_QM_DIR.
        const QString qm =
            QStringLiteral(LAUNCHER_BUILT_QM_DIR "/vanduapplauncher_%1.qm").arg(args.at(2));
        if (!translator.load(qm)) {
            std::fprintf(stderr, "uidemo: cannot load %s\n", qPrintable(qm));
            return 1;
        }
        // Installed before any tr() call below, so titles and button texts come out translated;
        // the translator lives until main returns.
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
    // The message boxes as the launcher builds them.
    CorvelDialog box;
    if (args.at(1) == QLatin1String("question")) {
        box.setTitle(QObject::tr("Do you want to create a desktop shortcut?"));
        box.setIcon(QIcon(QStringLiteral(":/icon/question.png")));
        box.addSpacing(30);
        box.addButton(QObject::tr("Create"));
        box.addButton(QObject::tr("Cancel"));
    } else if (args.at(1) == QLatin1String("notice")) {
        box.setWordWrapTitle(true);
        box.setTitle(QObject::tr(
            "The new version of the Android environment is available. Enjoy it by updating "
            "Android apps. Once update, the running Android apps will be closed."));
        box.addSpacing(10);
        box.setIcon(logo);
        box.addButton(QObject::tr("OK"));
        box.setMinimumHeight(255);
        box.setMaximumWidth(510);
    } else {
        // Reached only for "error", the one kind left after the usage check.
        box.setTitle(QObject::tr(
            "Errors occurred in the Android environment, please restart your computer"));
        box.addSpacing(10);
        box.setIcon(logo);
        box.addButton(QObject::tr("OK"));
    }
    // Run as the launcher runs it: placed by the window manager, mapped modal.
    return box.exec();
}
