// SPDX-License-Identifier: MIT
#include "windowhelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

class TestWindowHelpers : public QObject
{
    Q_OBJECT
private slots:
    void centredPosition_data();
    void centredPosition();
    void moveToWindowCenterUsesPrimaryScreen();
    void bundlePixmapFitsTheScreen_data();
    void bundlePixmapFitsTheScreen();
};

void TestWindowHelpers::centredPosition_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QPoint>("expected");
    // x = 1920/2 - 400/2 = 760. y = 1080/2 - 200/2 - 100 = 340, so the centre is raised by 100.
    QTest::newRow("full hd") << QSize(1920, 1080) << QSize(400, 200) << QPoint(760, 340);
    // x = 960 - 1000 = -40. A widget wider than the screen gets a negative x, not a clamped one.
    QTest::newRow("wider than screen") << QSize(1920, 1080) << QSize(2000, 200) << QPoint(-40, 340);
    // Each half is truncated on its own. x = 683 - 150 = 533, whereas (1366 - 301)/2 would give
    // 532. y = 384 - 50 - 100 = 234.
    QTest::newRow("odd halves truncated apart")
        << QSize(1366, 768) << QSize(301, 101) << QPoint(533, 234);
    // y = 300 - 250 - 100 = -50. The raise pushes a tall widget above the top edge.
    QTest::newRow("taller than raised centre")
        << QSize(800, 600) << QSize(100, 500) << QPoint(350, -50);
}

void TestWindowHelpers::centredPosition()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, widget);
    QFETCH(QPoint, expected);
    QCOMPARE(publisherFunc::centredPosition(screen, widget), expected);
}

void TestWindowHelpers::moveToWindowCenterUsesPrimaryScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget widget;
    widget.resize(400, 200);
    publisherFunc::moveToWindowCenter(&widget);
    // The expected position uses only the primary screen's width and height, not its origin, with
    // the same extra raise of 100.
    QCOMPARE(widget.pos(), QPoint(screen.width() / 2 - 200, screen.height() / 2 - 100 - 100));
}

void TestWindowHelpers::bundlePixmapFitsTheScreen_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qreal>("screenRatio");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("pixmapRatio");
    const QString frame = QStringLiteral(":/icon/Spinner/Spinner09.png");
    QTest::newRow("scale 1") << frame << 1.0 << QSize(32, 32) << 1.0;
    // A ratio of 1.5 already picks the large picture: 64x64 pixels at ratio 2.
    QTest::newRow("scale 1.5") << frame << 1.5 << QSize(64, 64) << 2.0;
    QTest::newRow("scale 2") << frame << 2.0 << QSize(64, 64) << 2.0;
    QTest::newRow("scale 2, indexed picture")
        << QStringLiteral(":/icon/question.png") << 2.0 << QSize(64, 64) << 2.0;
    // No large version: the picture itself.
    QTest::newRow("scale 2, no large version")
        << QStringLiteral(":/icon/diz_messagebox_logo_32px.svg") << 2.0 << QSize(34, 34) << 1.0;
    // A missing file gives an empty 0x0 pixmap with ratio 1.
    QTest::newRow("missing") << QStringLiteral(":/icon/Spinner/Spinner91.png") << 2.0 << QSize(0, 0)
                             << 1.0;
}

void TestWindowHelpers::bundlePixmapFitsTheScreen()
{
    QFETCH(QString, path);
    QFETCH(qreal, screenRatio);
    QFETCH(QSize, pixels);
    QFETCH(qreal, pixmapRatio);
    const QPixmap pixmap = publisherFunc::bundlePixmap(path, screenRatio);
    QCOMPARE(pixmap.size(), pixels);
    QCOMPARE(pixmap.devicePixelRatio(), pixmapRatio);
}

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
