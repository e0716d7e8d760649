// SPDX-License-Identifier: MIT
// The least a launcher start can cost: a Qt Widgets program that connects to
// the launch service on the system bus and shows one dialog. With --exit-shown
// it ends once the dialog is on the screen; otherwise it waits until the
// dialog is closed or the given number of seconds has passed.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Ends the program once the dialog has painted its first frame.
class QuitWhenPainted : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool exitShown = arguments.contains(QStringLiteral("--exit-shown"));
    const int seconds =
        arguments.indexOf(QStringLiteral("--seconds")) > 0
            ? arguments.value(arguments.indexOf(QStringLiteral("--seconds")) + 1).toInt()
            : 600;

    QDBusInterface service(
        QStringLiteral("com.quenda.VanduLaunService"), QStringLiteral("/VanduLaunService/registry"),
        QStringLiteral("com.quenda.VanduLaunService.registry"), QDBusConnection::systemBus());

    QDialog dialog;
    QuitWhenPainted quitWhenPainted;
    if (exitShown)
        dialog.installEventFilter(&quitWhenPainted);
    dialog.setWindowTitle(QStringLiteral("floor"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Starting the program")));
    dialog.show();

    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
    const int status = app.exec();
    return service.isValid() || status != 0 ? status : 3;
}
