// SPDX-License-Identifier: MIT
#include "busydialog.h"
#include "processes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {

QImage frameImage(int frame)
{
    return QImage(
               QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(frame, 2, 10, QLatin1Char('0')))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Runs the event loop until `ticks` spinner steps of the shown dialog have
// happened and returns the bundle frame shown after each (and, when asked,
// the cache key of each picture shown). One pass of the dispatcher fires the
// dialog's timer at most once, so no step goes unseen.
QList<int> watchFrames(BusyDialog &dialog, int ticks, QList<qint64> *cacheKeys = nullptr)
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
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        shown << int(frames.indexOf(image)) + 1;
        if (cacheKeys)
            *cacheKeys << pixmap.cacheKey();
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
    void hiddenDialogCountsStepsWithoutDrawing();
    void statusWidensFromFirstWidth();
    void spinnerTurnsWhileShellCommandRuns();
};

void TestBusyDialog::initTestCase()
{
    // The process's first busy dialog starts at the first frame, and nothing
    // is decoded before a dialog is drawn.
    QCOMPARE(BusyDialog::frameCounter(), 1);
    QCOMPARE(BusyDialog::framesDecoded(), 0);
    QCOMPARE(BusyDialog::frameIntervalMs(), 30);
    // Three times the real pace, so that two turns take under 2 s.
    BusyDialog::setFrameIntervalMs(10);
}

void TestBusyDialog::framesRunInOrderAndWrapToTwo()
{
    BusyDialog dialog{QIcon(QStringLiteral(":/icon/question.png"))};
    dialog.setTitle(QStringLiteral("Starting the program"));
    dialog.show();
    QVERIFY(!dialog.findChild<QToolButton *>()->isVisibleTo(&dialog));

    // Steps made before the dialog was shown, on a slow machine, still count.
    const int first = BusyDialog::frameCounter();
    const int ticks = 90 + 89 + 1;
    QList<qint64> cacheKeys;
    const QList<int> shown = watchFrames(dialog, ticks, &cacheKeys);
    QCOMPARE(shown, framesFrom(first, ticks));
    QCOMPARE(shown.first(), first);
    // The second turn shows the very pictures decoded in the first.
    QHash<int, qint64> keyOfFrame;
    for (int i = 0; i < shown.size(); ++i) {
        const qint64 key = keyOfFrame.value(shown.at(i), cacheKeys.at(i));
        QCOMPARE(cacheKeys.at(i), key);
        keyOfFrame.insert(shown.at(i), key);
    }
    QVERIFY(BusyDialog::framesDecoded() >= keyOfFrame.size());
    QVERIFY(BusyDialog::framesDecoded() <= 90);
}

void TestBusyDialog::laterDialogContinuesSharedCounter()
{
    {
        BusyDialog earlier{QIcon()};
        earlier.show();
        QCOMPARE(watchFrames(earlier, 5).size(), 5);
    }
    const int next = BusyDialog::frameCounter();
    QVERIFY(next > 1);
    BusyDialog dialog{QIcon()};
    dialog.show();
    const int first = BusyDialog::frameCounter();
    // Only the steps counted while it was not yet shown lie between.
    QVERIFY2(framesFrom(next, 10).contains(first), qPrintable(QString::number(first)));
    QCOMPARE(watchFrames(dialog, 10), framesFrom(first, 10));
}

void TestBusyDialog::hiddenDialogCountsStepsWithoutDrawing()
{
    BusyDialog dialog{QIcon()};
    dialog.show();
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("spinnerLabel"));
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 5000);
    dialog.close();
    const qint64 drawn = label->pixmap(Qt::ReturnByValue).cacheKey();

    // Hidden for about 60 steps: the counter moves on by the clock alone.
    const int before = BusyDialog::frameCounter();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(600);
    const int interval = BusyDialog::frameIntervalMs();
    const qint64 least = clock.elapsed() / interval - 1;
    const int after = BusyDialog::frameCounter();
    const qint64 most = clock.elapsed() / interval + 1;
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
}

void TestBusyDialog::statusWidensFromFirstWidth()
{
    BusyDialog dialog{QIcon()};
    dialog.setTitle("Starting the program");
    const int firstWidth = dialog.width();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int height = dialog.height();

    // Every status line widens from the width before the first show, never
    // from the last one; a dialog closed meanwhile is shown again.
    for (const QString &status : {QStringLiteral("Starting the Android environment..."),
                                  QStringLiteral("A second, much longer status line than that")}) {
        dialog.close();
        dialog.showStatus(status);
        QCOMPARE(dialog.title(), status);
        QCOMPARE(dialog.width(), firstWidth + 50);
        QCOMPARE(dialog.height(), height);
        QVERIFY(dialog.isVisible());
        // Its window holds the new size, so a tiling compositor keeps it floating.
        QCOMPARE(dialog.windowHandle()->minimumSize(), dialog.size());
        QCOMPARE(dialog.windowHandle()->maximumSize(), dialog.size());
    }
}

void TestBusyDialog::spinnerTurnsWhileShellCommandRuns()
{
    // A process listing that takes 2 s, found first in PATH.
    QTemporaryDir tools;
    QVERIFY(tools.isValid());
    QFile ps(tools.filePath(QStringLiteral("ps")));
    QVERIFY(ps.open(QIODevice::WriteOnly));
    ps.write("#!/bin/sh\nsleep 2\necho 'vandu 42 /usr/bin/Vandu merivad'\n");
    ps.close();
    QVERIFY(ps.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools.path()) + ':' + path);

    BusyDialog dialog(QIcon(QStringLiteral(":/icon/question.png")));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSet<int> framesSeen;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout,
            [&framesSeen] { framesSeen << BusyDialog::frameCounter(); });
    sampler.start(10);
    QElapsedTimer clock;
    clock.start();
    const QPair<int, QString> listing = publisherFunc::startPopen(
        QStringLiteral("ps aux|grep Vandu|grep -v grep|grep merivad"), QStringLiteral("r"));
    const qint64 tookMs = clock.elapsed();
    qputenv("PATH", path);

    QCOMPARE(listing, qMakePair(0, QStringLiteral("vandu 42 /usr/bin/Vandu merivad\n")));
    QVERIFY2(tookMs >= 2000, qPrintable(QString::number(tookMs)));
    // A step every 10 ms: every frame in 2 s; a blocked thread shows one.
    QVERIFY2(framesSeen.size() >= 40, qPrintable(QString::number(framesSeen.size())));
}

QTEST_MAIN(TestBusyDialog)
#include "tst_busydialog.moc"
