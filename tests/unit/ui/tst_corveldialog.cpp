// SPDX-License-Identifier: MIT
#include "corveldialog.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {

// Ends a dialog that a failing test left open, so exec() cannot hang.
void guard(QDialog &dialog)
{
    // The result -2 is neither a button index nor QDialog::Rejected, so a test that hangs fails
    // its result comparison. Because the timer's context is the dialog, the timer is dropped along
    // with the dialog, and the by-reference capture never fires on a destroyed dialog.
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-2); });
}

// Returns a visible placeholder instead of an empty string when the object has no accessible
// interface. A failed QCOMPARE then names the missing interface instead of reporting an empty
// text.
QString accessibleText(QObject *object, QAccessible::Text which)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(which) : QStringLiteral("<no interface>");
}

// Gathers every descendant, not only direct children, whose focus policy includes Tab focus, in
// the order findChildren gives. The keyboard test uses it to prove that the buttons are the only
// tab stops.
QList<QWidget *> tabFocusWidgets(QWidget &dialog)
{
    QList<QWidget *> result;
    for (QWidget *w : dialog.findChildren<QWidget *>())
        if (w->focusPolicy() & Qt::TabFocus)
            result << w;
    return result;
}

} // namespace

// QtTest runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name without the suffix.
class TestCorvelDialog : public QObject
{
    Q_OBJECT
private slots:
    void titleIsWindowTitle();
    void keyboardPressesButtonInRowOrder_data();
    void keyboardPressesButtonInRowOrder();
    void mouseClickEmitsAndEndsExec();
    void windowManagerCloseEmitsNothing();
    void escapeClosesUnlessCloseButtonHidden_data();
    void escapeClosesUnlessCloseButtonHidden();
    void focusedButtonIsVisiblyMarked();
    void titleAreaDragsTheDialog_data();
    void titleAreaDragsTheDialog();
    void screenReaderHearsMessageAndChoices();
    void windowHoldsLaidOutSize_data();
    void windowHoldsLaidOutSize();
};

void TestCorvelDialog::titleIsWindowTitle()
{
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Starting the program"));
    QCOMPARE(dialog.title(), QStringLiteral("Starting the program"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Starting the program"));
    // A widget that has never been shown reports isVisible() false, so the label check below only
    // means something after show().
    dialog.show();
    // The busy dialog retitles itself while it is shown.
    dialog.setTitle(QStringLiteral("Starting the Android environment..."));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Starting the Android environment..."));
    bool shown = false;
    // The results are ORed across all labels, so one visible label showing the new title is enough
    // to pass.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        shown |= label->isVisible() && label->text() == dialog.windowTitle();
    QVERIFY(shown);
}

void TestCorvelDialog::keyboardPressesButtonInRowOrder_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("key");
    // Three keys times three targets give nine rows, named for example "second, return".
    const struct
    {
        const char *name;
        int key;
    } keys[] = {{"space", Qt::Key_Space}, {"return", Qt::Key_Return}, {"enter", Qt::Key_Enter}};
    const char *const places[] = {"first", "second", "third"};
    for (const auto &key : keys)
        for (int target = 0; target < 3; ++target)
            QTest::addRow("%s, %s", places[target], key.name) << target << key.key;
}

// Tab i times and then Space, Return or Enter presses button i.
void TestCorvelDialog::keyboardPressesButtonInRowOrder()
{
    QFETCH(int, target);
    QFETCH(int, key);
    const QStringList texts{QStringLiteral("OK"), QStringLiteral("Create"),
                            QStringLiteral("Cancel")};
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Do you want to create a desktop shortcut?"));
    // The spacing must take neither a button index nor a tab stop. The addButton results 0, 1, 2
    // and the tab-stop comparison below check both.
    dialog.addSpacing(30);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(dialog.addButton(texts.at(i)), i);

    // This relies on findChildren listing the buttons in the order they were added.
    // buttons.first() stands for index 0 later on.
    const auto buttons = dialog.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 3);
    QList<QWidget *> expectedFocusable;
    for (QPushButton *b : buttons) {
        // No button may be the dialog's default. Return and Enter must therefore press whichever
        // button has focus, not a default one.
        QVERIFY(!b->autoDefault());
        QVERIFY(!b->isDefault());
        expectedFocusable << b;
    }
    // The whole list is compared, so any other tab-focusable widget fails the test, including the
    // close tool button that is looked up elsewhere.
    QCOMPARE(tabFocusWidgets(dialog), expectedFocusable);

    QSignalSpy clicked(&dialog, &CorvelDialog::buttonClicked);
    QWidget *focusAtOpen = nullptr;
    // A zero-delay timer fires only once exec() has shown the dialog and is running its event
    // loop, so focus has already been placed.
    QTimer::singleShot(0, &dialog, [&] {
        focusAtOpen = dialog.focusWidget();
        // Each Tab goes to the current focus widget because focus moves with every press. For
        // example, target 2 moves focus first to second to third, and the key then presses
        // "Cancel".
        for (int i = 0; i < target; ++i)
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        QTest::keyClick(dialog.focusWidget(), Qt::Key(key));
    });
    guard(dialog);
    const int result = dialog.exec();

    QCOMPARE(focusAtOpen, static_cast<QWidget *>(buttons.first()));
    QCOMPARE(clicked.count(), 1);
    // Argument 0 of the signal is the button index and argument 1 is its text.
    QCOMPARE(clicked.at(0).at(0).toInt(), target);
    QCOMPARE(clicked.at(0).at(1).toString(), texts.at(target));
    // The value returned by exec() is the pressed button's index.
    QCOMPARE(result, target);
}

void TestCorvelDialog::mouseClickEmitsAndEndsExec()
{
    CorvelDialog dialog;
    dialog.addButton(QStringLiteral("Create"));
    dialog.addButton(QStringLiteral("Cancel"));
    int seenBeforeEnd = -1;
    // A direct connection runs the lambda inside the emit, so it samples visibility at that
    // moment. seenBeforeEnd stays -1 if the dialog was already hidden when the signal came.
    connect(
        &dialog, &CorvelDialog::buttonClicked, &dialog,
        [&](int index) { seenBeforeEnd = dialog.isVisible() ? index : -1; }, Qt::DirectConnection);
    QSignalSpy clicked(&dialog, &CorvelDialog::buttonClicked);
    QTimer::singleShot(0, &dialog, [&] {
        // Child 1 is "Cancel", so the expected index is 1.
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
    // QDialog::Rejected is 0, the same as the index of the first button, "OK". Only the zero spy
    // count tells a close apart from a press of OK.
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(clicked.count(), 0);
}

void TestCorvelDialog::escapeClosesUnlessCloseButtonHidden_data()
{
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("message box") << true;
    QTest::newRow("without close button") << false;
}

// Escape on a message box is a close, as by the window manager: no button is
// reported. A dialog without a close button is not closed by Escape either.
void TestCorvelDialog::escapeClosesUnlessCloseButtonHidden()
{
    QFETCH(bool, closeButton);
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Do you want to create a desktop shortcut?"));
    dialog.addButton(QStringLiteral("Create"));
    dialog.addButton(QStringLiteral("Cancel"));
    // Setting this to false must also make the dialog ignore Escape.
    dialog.setCloseButtonVisible(closeButton);
    QSignalSpy clicked(&dialog, &CorvelDialog::buttonClicked);
    bool openAfterEscape = false;
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
        // The check runs right after the key press in the same call, before control returns to
        // exec's loop.
        openAfterEscape = dialog.isVisible();
        // If the dialog is still open, -3 ends exec() with a code that differs from Rejected (0),
        // from guard's -2 and from both button indices. Example: with closeButton false,
        // openAfterEscape is true and the result is -3.
        if (openAfterEscape)
            dialog.done(-3);
    });
    guard(dialog);
    const int result = dialog.exec();
    QCOMPARE(openAfterEscape, !closeButton);
    QCOMPARE(result, closeButton ? int(QDialog::Rejected) : -3);
    QCOMPARE(clicked.count(), 0);
}

// The focused button wears a mark of its own, so Tab shows where it went.
void TestCorvelDialog::focusedButtonIsVisiblyMarked()
{
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Do you want to create a desktop shortcut?"));
    dialog.addButton(QStringLiteral("Create"));
    dialog.addButton(QStringLiteral("Cancel"));
    const auto buttons = dialog.findChildren<QPushButton *>();
    dialog.show();
    // Keyboard focus only lands in an active window, so the test waits for activation before
    // checking focus.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // QTRY keeps processing events while it polls, for up to 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(buttons.at(0)->hasFocus(), 5000);
    const QImage focused = buttons.at(0)->grab().toImage();
    QTest::keyClick(buttons.at(0), Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(buttons.at(1)->hasFocus(), 5000);
    // The same button is grabbed again after focus has left it, so any pixel difference comes from
    // the focus state alone.
    const QImage unfocused = buttons.at(0)->grab().toImage();
    // The focus mark must not resize the button. Otherwise the image inequality could come from
    // size alone.
    QCOMPARE(focused.size(), unfocused.size());
    QVERIFY(focused != unfocused);
    // The newly focused second button renders at the same size as the first one did.
    QCOMPARE(buttons.at(1)->grab().toImage().size(), focused.size());
}

void TestCorvelDialog::titleAreaDragsTheDialog_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<bool>("moves");
    // Each row gives the objectName of the widget that receives the press. findChild returns the
    // first match, so "corvelButton" hits one button of the row.
    QTest::newRow("title area") << QStringLiteral("titleArea") << true;
    QTest::newRow("message text") << QStringLiteral("titleLabel") << true;
    QTest::newRow("button row") << QStringLiteral("corvelButton") << false;
}

void TestCorvelDialog::titleAreaDragsTheDialog()
{
    QFETCH(QString, pressed);
    QFETCH(bool, moves);
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Installation failed"));
    dialog.addButton(QStringLiteral("OK"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.move(200, 150);
    // A window manager may apply the move asynchronously, so the test waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.pos(), QPoint(200, 150), 5000);

    auto *target = dialog.findChild<QWidget *>(pressed);
    QVERIFY(target);
    const QPoint local(target->width() / 2, target->height() / 2);
    const QPoint global = target->mapToGlobal(local);
    // With a moving target the dialog should end at (200,150) + (37,-21) = (237,129).
    const QPoint step(37, -21);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // During the drag, button() is NoButton while buttons() still holds LeftButton, as in a real
    // press-and-move.
    QMouseEvent drag(QEvent::MouseMove, local + step, global + step, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, local + step, global + step, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    // Moving on after the release does not move the dialog any further.
    QMouseEvent after(QEvent::MouseMove, local + 2 * step, global + 2 * step, Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &after);

    QTRY_COMPARE_WITH_TIMEOUT(dialog.pos(), moves ? QPoint(200, 150) + step : QPoint(200, 150),
                              5000);
}

// The dialog is announced by its message with its choices; each button by
// its text, with the message it answers.
void TestCorvelDialog::screenReaderHearsMessageAndChoices()
{
    CorvelDialog dialog;
    dialog.setTitle(QStringLiteral("Starting the program"));
    dialog.addButton(QStringLiteral("Create"));
    dialog.addButton(QStringLiteral("Cancel"));
    // Retitled after the buttons exist, as the busy dialog is while shown.
    const QString question = QStringLiteral("Do you want to create a desktop shortcut?");
    // The accessible name has to follow this later title, not the one set before the buttons
    // existed.
    dialog.setTitle(question);

    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&dialog);
    QVERIFY(face);
    QCOMPARE(face->role(), QAccessible::Dialog);
    QCOMPARE(face->text(QAccessible::Name), question);
    // The choices, in the row's order, joined as the locale lists things.
    const QString choices = face->text(QAccessible::Description);
    // If "Cancel" is missing, its indexOf is -1, which is lower than Create's index, so the same
    // check also requires both words to be present.
    QVERIFY2(choices.indexOf(QLatin1String("Create")) >= 0 &&
                 choices.indexOf(QLatin1String("Create")) <
                     choices.indexOf(QLatin1String("Cancel")),
             qPrintable(choices));

    const auto buttons = dialog.findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(accessibleText(buttons.at(0), QAccessible::Name), QStringLiteral("Create"));
    QCOMPARE(accessibleText(buttons.at(1), QAccessible::Name), QStringLiteral("Cancel"));
    // Every button's description equals the dialog's current message, that is, the question it
    // answers.
    for (QPushButton *button : buttons)
        QCOMPARE(accessibleText(button, QAccessible::Description), question);
    QCOMPARE(accessibleText(dialog.findChild<QToolButton *>(), QAccessible::Name),
             QStringLiteral("Close"));
}

void TestCorvelDialog::windowHoldsLaidOutSize_data()
{
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<int>("minimumHeight");
    QTest::addColumn<QString>("retitle");
    const QString notice = QStringLiteral(
        "The new version of the Android environment is available. Enjoy it by updating "
        "Android apps. Once update, the running Android apps will be closed.");
    QTest::newRow("question") << false << 0 << QString();
    // This row also sets a minimum height of 255, which the final size must respect.
    QTest::newRow("notice, limits of its own") << true << 255 << QString();
    // A longer message after showing lays the dialog out anew, wider.
    QTest::newRow("retitled while shown") << false << 0 << notice;
}

// Tiling compositors float a window whose minimum and maximum sizes are
// equal; the dialog's window says so from its first show and after every new
// layout, at the size that shows the whole content.
void TestCorvelDialog::windowHoldsLaidOutSize()
{
    QFETCH(bool, wrapped);
    QFETCH(int, minimumHeight);
    QFETCH(QString, retitle);
    CorvelDialog dialog;
    dialog.setWordWrapTitle(wrapped);
    dialog.setTitle(wrapped ? QStringLiteral("The new version of the Android environment is "
                                             "available. Enjoy it by updating Android apps.")
                            : QStringLiteral("Do you want to create a desktop shortcut?"));
    dialog.addSpacing(30);
    dialog.addButton(QStringLiteral("Create"));
    dialog.addButton(QStringLiteral("Cancel"));
    // At most 510 wide, the long title has to wrap onto several lines, which the layout must make
    // room for in height.
    if (wrapped)
        dialog.setMaximumWidth(510);
    if (minimumHeight > 0)
        dialog.setMinimumHeight(minimumHeight);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWindow *window = dialog.windowHandle();
    QVERIFY(window);
    const QSize first = dialog.size();
    if (!retitle.isEmpty()) {
        dialog.setTitle(retitle);
        // A retitle while shown must lay the dialog out again. The test waits for the window to
        // become wider than its first size.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.width() > first.width(), 5000);
    }
    // The native window's minimum and maximum both equal the current size. Per the comment above,
    // that is what makes tiling compositors float it.
    QCOMPARE(window->minimumSize(), dialog.size());
    QCOMPARE(window->maximumSize(), dialog.size());
    // The height must be at least the layout's minimum hint, so no content is clipped.
    QVERIFY2(
        dialog.height() >= dialog.minimumSizeHint().height(),
        qPrintable(
            QStringLiteral("%1 < %2").arg(dialog.height()).arg(dialog.minimumSizeHint().height())));
    // The window type stays Qt::Dialog after these size changes.
    QCOMPARE(dialog.windowType(), Qt::Dialog);
}

// QTEST_MAIN creates the application object that widgets need and runs every test slot in
// declaration order.
QTEST_MAIN(TestCorvelDialog)
#include "tst_corveldialog.moc"
