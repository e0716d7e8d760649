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

// The frames shown from the counter value `first` on: up to 90, then again
// from 2.
QList<int> framesFrom(int first, int ticks)
{
    QList<int> frames;
    for (int frame = first; frames.size() < ticks; frame = frame == 90 ? 2 : frame + 1)
        frames << frame;
    return frames;
}

} // namespace

class TestBusyDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void framesRunInOrderAndWrapToTwo();
    void laterDialogContinuesSharedCounter();
};

void TestBusyDialog::initTestCase()
{
    // The process's first busy dialog starts at the first frame.
    QCOMPARE(BusyDialog::frameCounter(), 1);
}

void TestBusyDialog::framesRunInOrderAndWrapToTwo()
{
    const int first = BusyDialog::frameCounter();
    BusyDialog dialog{QIcon(QStringLiteral(":/icon/question.png"))};
    dialog.setTitle(QStringLiteral("Starting the program"));
    QVERIFY(!dialog.findChild<QToolButton *>()->isVisibleTo(&dialog));

    // The dialog is never shown: the spinner runs while hidden, too. Two
    // whole turns see the wrap whatever the first frame.
    const int ticks = 90 + 89 + 1;
    const QList<int> shown = watchFrames(dialog, ticks);
    QCOMPARE(shown, framesFrom(first, ticks));
    QCOMPARE(BusyDialog::frameCounter(), framesFrom(first, ticks + 1).last());
}

void TestBusyDialog::laterDialogContinuesSharedCounter()
{
    {
        BusyDialog earlier{QIcon()};
        QCOMPARE(watchFrames(earlier, 5).size(), 5);
    }
    const int next = BusyDialog::frameCounter();
    QVERIFY(next > 1);
    BusyDialog dialog{QIcon()};
    QCOMPARE(watchFrames(dialog, 10), framesFrom(next, 10));
}

QTEST_MAIN(TestBusyDialog)
#include "tst_busydialog.moc"
