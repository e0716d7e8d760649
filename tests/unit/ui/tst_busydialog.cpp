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

// Runs the event loop until `ticks` spinner steps of the shown dialog have
// happened and returns the bundle frame shown after each. One pass of the
// dispatcher fires the dialog's timer at most once, so no step goes unseen.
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

// The frames that `ticks` steps from frame `first` show: 1 to 90, then 2 to 90.
QList<int> framesFrom(int first, int ticks)
{
    QList<int> frames;
    for (int n = first; frames.size() < ticks; n = n == 90 ? 2 : n + 1)
        frames << n;
    return frames;
}

class TestBusyDialog : public QObject
{
    Q_OBJECT
private slots:
    void framesRunInOrderAndWrapToTwo();
    void laterDialogContinuesSharedCounter();
    void hiddenDialogCountsStepsWithoutDrawing();
};

void TestBusyDialog::framesRunInOrderAndWrapToTwo()
{
    QCOMPARE(BusyDialog::frameCounter(), 1);
    QCOMPARE(BusyDialog::framesDecoded(), 0);
    BusyDialog dialog{QIcon(QStringLiteral(":/icon/question.png"))};
    dialog.setTitle(QStringLiteral("Starting the program"));
    dialog.show();
    QVERIFY(!dialog.findChild<QToolButton *>()->isVisibleTo(&dialog));

    // Steps made before the dialog was shown, on a slow machine, still count.
    const int first = BusyDialog::frameCounter();
    const QList<int> shown = watchFrames(dialog, 90 + 89 + 1);
    QCOMPARE(shown, framesFrom(first, 90 + 89 + 1));
    QCOMPARE(shown.first(), first);
    // Two passes drawn, every frame decoded once.
    QCOMPARE(BusyDialog::framesDecoded(), 90);
}

void TestBusyDialog::laterDialogContinuesSharedCounter()
{
    const int next = BusyDialog::frameCounter();
    QVERIFY(next > 1);
    BusyDialog dialog{QIcon()};
    dialog.show();
    const int first = BusyDialog::frameCounter();
    // Only the steps counted while it was not yet shown lie between.
    QVERIFY2(framesFrom(next, 10).contains(first), qPrintable(QString::number(first)));
    QCOMPARE(watchFrames(dialog, 10), framesFrom(first, 10));
    QCOMPARE(BusyDialog::framesDecoded(), 90);
}

void TestBusyDialog::hiddenDialogCountsStepsWithoutDrawing()
{
    BusyDialog dialog{QIcon()};
    dialog.show();
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("spinnerLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 5000);
    dialog.close();
    const qint64 drawn = label->pixmap(Qt::ReturnByValue).cacheKey();

    // Hidden for about 20 steps: the counter moves on by the clock alone.
    const int before = BusyDialog::frameCounter();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(600);
    const qint64 least = clock.elapsed() / 30 - 1;
    const int after = BusyDialog::frameCounter();
    const qint64 most = clock.elapsed() / 30 + 1;
    const int steps = framesFrom(before, 200).indexOf(after);
    QVERIFY2(
        steps >= least && steps <= most,
        qPrintable(QStringLiteral("%1 steps, %2 to %3 expected").arg(steps).arg(least).arg(most)));
    QCOMPARE(label->pixmap(Qt::ReturnByValue).cacheKey(), drawn);

    // Shown again, it goes on from where the count has got to.
    dialog.show();
    const int resumed = BusyDialog::frameCounter();
    QVERIFY(framesFrom(after, 5).contains(resumed));
    QCOMPARE(watchFrames(dialog, 3), framesFrom(resumed, 3));
    QCOMPARE(BusyDialog::framesDecoded(), 90);
}

QTEST_MAIN(TestBusyDialog)
#include "tst_busydialog.moc"
