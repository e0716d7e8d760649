// SPDX-License-Identifier: MIT
#include "platform/corveldialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

// Ends a dialog that a failing test left open, so exec() cannot hang.
void guard(QDialog &dialog)
{
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-2); });
}

QList<QWidget *> tabFocusWidgets(QWidget &dialog)
{
    QList<QWidget *> result;
    for (QWidget *w : dialog.findChildren<QWidget *>())
        if (w->focusPolicy() & Qt::TabFocus)
            result << w;
    return result;
}

} // namespace

class TestCorvelDialog : public QObject
{
    Q_OBJECT
private slots:
    void titleIsWindowTitle();
    void keyboardPressesButtonInRowOrder_data();
    void keyboardPressesButtonInRowOrder();
    void mouseClickEmitsAndEndsExec();
    void windowManagerCloseEmitsNothing();
};

void TestCorvelDialog::titleIsWindowTitle()
{
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Starting the program"));
    QCOMPARE(dialog.title(), QStringLiteral("Starting the program"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Starting the program"));
    dialog.show();
    // The busy dialog retitles itself while it is shown.
    dialog.setTitle(QStringLiteral("Starting the Android environment..."));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Starting the Android environment..."));
    bool shown = false;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        shown |= label->isVisible() && label->text() == dialog.windowTitle();
    QVERIFY(shown);
}

void TestCorvelDialog::keyboardPressesButtonInRowOrder_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("first") << 0;
    QTest::newRow("second") << 1;
    QTest::newRow("third") << 2;
}

// A driver that presses button i by Tab i times and then space.
void TestCorvelDialog::keyboardPressesButtonInRowOrder()
{
    QFETCH(int, target);
    const QStringList texts{QStringLiteral("OK"), QStringLiteral("Create"),
                            QStringLiteral("Cancel")};
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Do you want to create a desktop shortcut?"));
    dialog.addSpacing(30);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(dialog.addButton(texts.at(i)), i);

    const auto buttons = dialog.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    QList<QWidget *> expectedFocusable;
    for (QPushButton *b : buttons) {
        QVERIFY(!b->autoDefault());
        QVERIFY(!b->isDefault());
        expectedFocusable << b;
    }
    QCOMPARE(tabFocusWidgets(dialog), expectedFocusable);

    QSignalSpy clicked(&dialog, &CorvelDialog::buttonClicked);
    QWidget *focusAtOpen = nullptr;
    QTimer::singleShot(0, &dialog, [&] {
        focusAtOpen = dialog.focusWidget();
        for (int i = 0; i < target; ++i)
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Space);
    });
    guard(dialog);
    const int result = dialog.exec();

    QCOMPARE(focusAtOpen, static_cast<QWidget *>(buttons.first()));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), target);
    QCOMPARE(clicked.at(0).at(1).toString(), texts.at(target));
    QCOMPARE(result, target);
}

void TestCorvelDialog::mouseClickEmitsAndEndsExec()
{
    CorvelDialog dialog;
    dialog.addButton(QStringLiteral("Create"));
    dialog.addButton(QStringLiteral("Cancel"));
    int seenBeforeEnd = -1;
    connect(
        &dialog, &CorvelDialog::buttonClicked, &dialog,
        [&](int index) { seenBeforeEnd = dialog.isVisible() ? index : -1; }, Qt::DirectConnection);
    QSignalSpy clicked(&dialog, &CorvelDialog::buttonClicked);
    QTimer::singleShot(0, &dialog, [&] {
        QTest::mouseClick(dialog.findChildren<QPushButton *>().at(1), Qt::LeftButton);
    });
    guard(dialog);
    dialog.exec();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(1).toString(), QStringLiteral("Cancel"));
    // The handler runs while the dialog is still up, before exec returns.
    QCOMPARE(seenBeforeEnd, 1);
    QVERIFY(!dialog.isVisible());
}

void TestCorvelDialog::windowManagerCloseEmitsNothing()
{
    CorvelDialog dialog;
    dialog.addButton(QStringLiteral("OK"));
    QSignalSpy clicked(&dialog, &CorvelDialog::buttonClicked);
    bool closedByWindow = false;
    QTimer::singleShot(0, &dialog, [&] {
        // The same path as the window manager's close request.
        QCloseEvent event;
        closedByWindow = QCoreApplication::sendEvent(dialog.windowHandle(), &event);
    });
    guard(dialog);
    const int result = dialog.exec();
    QVERIFY(closedByWindow);
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(clicked.count(), 0);
}

QTEST_MAIN(TestCorvelDialog)
#include "tst_corveldialog.moc"
