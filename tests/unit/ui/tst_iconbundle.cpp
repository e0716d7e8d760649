// SPDX-License-Identifier: MIT
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}
} // namespace

class TestIconBundle : public QObject
{
    Q_OBJECT
private slots:
    void pictureLoads_data();
    void pictureLoads();
    void bundleHoldsExactlyTheListedFiles();
    void spinnerNumbersOutsideTheAnimationAreAbsent();
    void animationFramesDiffer();
    void logoLoadsAsIcon();
};

void TestIconBundle::pictureLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("indexed");
    for (int i = 1; i <= 90; ++i) {
        const QString path = QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(twoDigits(i));
        QTest::newRow(qPrintable(path)) << path << false;
    }
    for (int i = 1; i <= 60; ++i) {
        const QString path = QStringLiteral(":/icon/eLoading/eLoading_%1.png").arg(twoDigits(i));
        QTest::newRow(qPrintable(path)) << path << false;
    }
    QTest::newRow("question") << QStringLiteral(":/icon/question.png") << true;
    QTest::newRow("warning") << QStringLiteral(":/icon/warning.png") << false;
}

void TestIconBundle::pictureLoads()
{
    QFETCH(QString, path);
    QFETCH(bool, indexed);
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.format() == QImage::Format_Indexed8, indexed);
    // Something is drawn, and the corners stay transparent.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    bool drawn = false;
    for (int y = 0; y < 32 && !drawn; ++y)
        for (int x = 0; x < 32 && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(drawn);
}

void TestIconBundle::bundleHoldsExactlyTheListedFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/icon"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QCOMPARE(files.size(), 153);
    QVERIFY(files.contains(QStringLiteral(":/icon/diz_messagebox_logo_32px.svg")));
    QVERIFY(files.contains(QStringLiteral(":/icon/Spinner/Spinner09.png")));
    QVERIFY(files.contains(QStringLiteral(":/icon/Spinner/Spinner10.png")));
}

void TestIconBundle::spinnerNumbersOutsideTheAnimationAreAbsent()
{
    QVERIFY(!QFile::exists(QStringLiteral(":/icon/Spinner/Spinner00.png")));
    QVERIFY(!QFile::exists(QStringLiteral(":/icon/Spinner/Spinner91.png")));
    QVERIFY(!QFile::exists(QStringLiteral(":/icon/Spinner/Spinner9.png")));
    QVERIFY(!QFile::exists(QStringLiteral(":/icon/eLoading/eLoading_61.png")));
}

void TestIconBundle::animationFramesDiffer()
{
    const struct
    {
        QString pattern;
        int count;
    } animations[] = {{QStringLiteral(":/icon/Spinner/Spinner%1.png"), 90},
                      {QStringLiteral(":/icon/eLoading/eLoading_%1.png"), 60}};
    for (const auto &animation : animations) {
        QImage previous(animation.pattern.arg(twoDigits(animation.count)));
        for (int i = 1; i <= animation.count; ++i) {
            const QImage frame(animation.pattern.arg(twoDigits(i)));
            QVERIFY2(frame != previous, qPrintable(animation.pattern.arg(twoDigits(i))));
            previous = frame;
        }
    }
}

void TestIconBundle::logoLoadsAsIcon()
{
    const QString path = QStringLiteral(":/icon/diz_messagebox_logo_32px.svg");
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("svg"));
    QCOMPARE(reader.size(), QSize(34, 34));
    QVERIFY(!reader.read().isNull());

    const QPixmap pixmap = QIcon(path).pixmap(32, 32);
    QVERIFY(!pixmap.isNull());
    const QImage image = pixmap.toImage();
    QCOMPARE(qAlpha(image.pixel(16, 16)), 255);
}

QTEST_MAIN(TestIconBundle)
#include "tst_iconbundle.moc"
