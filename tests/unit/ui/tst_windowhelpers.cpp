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
};

void TestWindowHelpers::centredPosition_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("full hd") << QSize(1920, 1080) << QSize(400, 200) << QPoint(760, 340);
    QTest::newRow("wider than screen") << QSize(1920, 1080) << QSize(2000, 200) << QPoint(-40, 340);
    QTest::newRow("odd halves truncated apart")
        << QSize(1366, 768) << QSize(301, 101) << QPoint(533, 234);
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
    QCOMPARE(widget.pos(), QPoint(screen.width() / 2 - 200, screen.height() / 2 - 100 - 100));
}

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
