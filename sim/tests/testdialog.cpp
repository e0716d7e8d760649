// SPDX-License-Identifier: MIT
// A stand-in for the launcher's message boxes, for exercising the driver:
// a dialog titled by its first argument with one button per further argument.
// It prints which button was pressed and exits with its index, or with 100
// when the dialog is closed without a button.
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: testdialog TITLE BUTTON...\n");
        return 2;
    }
    QDialog dialog;
    dialog.setWindowTitle(args.first());
    auto *column = new QVBoxLayout(&dialog);
    column->addWidget(new QLabel(args.first()));
    auto *row = new QHBoxLayout;
    int pressed = -1;
    column->addLayout(row);
    for (int i = 1; i < args.size(); ++i) {
        auto *button = new QPushButton(args.at(i));
        row->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &pressed, i, button]() {
            pressed = i - 1;
            std::printf("clicked %d %s\n", i - 1, qPrintable(button->text()));
            std::fflush(stdout);
            dialog.done(i - 1);
        });
    }
    std::printf("shown\n");
    std::fflush(stdout);
    dialog.exec();
    if (pressed < 0) {
        std::printf("closed\n");
        return 100;
    }
    return pressed;
}
