// SPDX-License-Identifier: MIT
#include "busydialog.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {

QImage frameImage(int frame)
{
    return QImage(
               QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(frame, 2, 10, QLatin1Char('0')))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Runs the event loop until `ticks` spinner steps have happened and returns
// the bundle frame shown after each. One pass of the dispatcher fires the
// dialog's timer at most once, so no step goes unseen.
QList<int> watchFrames(BusyDialog &dialog, int ticks)
{
    static QVector<QImage> frames;
    if (frames.isEmpty()) {
        for (int i = 1; i <= 90; ++i)
            frames << frameImage(i);
    }
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("spinnerLabel"));
    QList<int> shown;
    QElapsedTimer deadline;
    deadline.start();
    while (shown.size() < ticks && deadline.elapsed() < 20000) {
        const int before = BusyDialog::frameCounter();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (BusyDialog::frameCounter() == before)
            continue;
        const QImage image = label->pixmap(Qt::ReturnByValue)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        shown << int(frames.indexOf(image)) + 1;
    }
    return shown;
}

} // namespace

class TestBusyDialog : public QObject
{
    Q_OBJECT
private slots:
    void framesRunInOrderAndWrapToTwo();
    void laterDialogContinuesSharedCounter();
};

void TestBusyDialog::framesRunInOrderAndWrapToTwo()
{
    QCOMPARE(BusyDialog::frameCounter(), 1);
    BusyDialog dialog{QIcon(QStringLiteral(":/icon/question.png"))};
    dialog.setTitle(QStringLiteral("Starting the program"));
    QVERIFY(!dialog.findChild<QToolButton *>()->isVisibleTo(&dialog));

    // The dialog is never shown: the spinner runs while hidden, too.
    const QList<int> shown = watchFrames(dialog, 90 + 89 + 1);
    QList<int> expected;
    for (int i = 1; i <= 90; ++i)
        expected << i;
    for (int i = 2; i <= 90; ++i)
        expected << i;
    expected << 2;
    QCOMPARE(shown, expected);
    QCOMPARE(BusyDialog::frameCounter(), 3);
}

void TestBusyDialog::laterDialogContinuesSharedCounter()
{
    const int next = BusyDialog::frameCounter();
    QVERIFY(next > 1);
    BusyDialog dialog{QIcon()};
    const QList<int> shown = watchFrames(dialog, 10);
    QList<int> expected;
    for (int i = next; i < next + 10; ++i)
        expected << i;
    QCOMPARE(shown, expected);
}

QTEST_MAIN(TestBusyDialog)
#include "tst_busydialog.moc"
