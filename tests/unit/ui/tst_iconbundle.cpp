// SPDX-License-Identifier: MIT
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QtTest>

namespace {
// Zero-pads to width two, so 9 gives "09" and 90 gives "90". Wider numbers keep all their digits,
// so 100 gives "100".
QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString twiceAsLarge(const QString &path)
{
    return QString(path).replace(QLatin1String(".png"), QLatin1String("@2x.png"));
}

// Mean difference of the alpha channel of two pictures of the same size.
double alphaDistance(const QImage &a, const QImage &b)
{
    // The loop walks a's dimensions, so b must be at least as large. The mean lies between 0 and
    // 255.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
    return sum / (a.width() * a.height());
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
    void largeSpinnerFramesShowTheirOwnStep();
    void logoLoadsAsIcon();
};

void TestIconBundle::pictureLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<int>("scale");
    QList<QPair<QString, bool>> pictures;
    // Ninety spinner frames, sixty loading frames and two symbols make 152 pictures. Each gets a
    // scale-1 and a scale-2 row, giving 304 rows.
    for (int i = 1; i <= 90; ++i)
        pictures << qMakePair(QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(twoDigits(i)),
                              false);
    for (int i = 1; i <= 60; ++i)
        pictures << qMakePair(QStringLiteral(":/icon/eLoading/eLoading_%1.png").arg(twoDigits(i)),
                              false);
    // Of all the pictures, only question.png is stored as an indexed (palette) image.
    pictures << qMakePair(QStringLiteral(":/icon/question.png"), true)
             << qMakePair(QStringLiteral(":/icon/warning.png"), false);
    // Every picture also comes twice as large, for screens scaled by 2.
    for (const auto &picture : qAsConst(pictures)) {
        QTest::newRow(qPrintable(picture.first)) << picture.first << picture.second << 1;
        const QString large = twiceAsLarge(picture.first);
        QTest::newRow(qPrintable(large)) << large << picture.second << 2;
    }
}

void TestIconBundle::pictureLoads()
{
    QFETCH(QString, path);
    QFETCH(bool, indexed);
    QFETCH(int, scale);
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    // The expected size is 32x32 at scale 1 and 64x64 at scale 2.
    QCOMPARE(image.size(), QSize(32, 32) * scale);
    // The file name alone tells Qt to show the large picture at the small size.
    QCOMPARE(image.devicePixelRatio(), qreal(scale));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.format() == QImage::Format_Indexed8, indexed);
    // Something is drawn, and the corners stay transparent.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    bool drawn = false;
    // The scan stops at the first fully opaque pixel.
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(drawn);
}

void TestIconBundle::bundleHoldsExactlyTheListedFiles()
{
    QStringList files;
    // Recursive over the ":/icon" resource tree, so the Spinner and eLoading folders are included.
    QDirIterator it(QStringLiteral(":/icon"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QStringList large;
    for (const QString &file : qAsConst(files))
        if (file.contains(QLatin1String("@2x")))
            large << file;
    // 153 small files are the 152 pictures from pictureLoads_data plus the SVG logo.
    QCOMPARE(files.size() - large.size(), 153);
    QVERIFY(files.contains(QStringLiteral(":/icon/diz_messagebox_logo_32px.svg")));
    QVERIFY(files.contains(QStringLiteral(":/icon/Spinner/Spinner09.png")));
    QVERIFY(files.contains(QStringLiteral(":/icon/Spinner/Spinner10.png")));
    // Beside them, one twice-as-large version of each picture but the SVG logo.
    QCOMPARE(large.size(), 152);
    for (const QString &file : qAsConst(large))
        QVERIFY2(files.contains(QString(file).remove(QLatin1String("@2x"))), qPrintable(file));
}

void TestIconBundle::spinnerNumbersOutsideTheAnimationAreAbsent()
{
    QVERIFY(!QFile::exists(QStringLiteral(":/icon/Spinner/Spinner00.png")));
    QVERIFY(!QFile::exists(QStringLiteral(":/icon/Spinner/Spinner91.png")));
    // An unpadded name must not exist beside the two-digit one.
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
        // Starting from the last frame makes frame 1 also be compared with it, so the wrap-around
        // (Spinner90 to Spinner01) is checked too.
        QImage previous(animation.pattern.arg(twoDigits(animation.count)));
        for (int i = 1; i <= animation.count; ++i) {
            const QImage frame(animation.pattern.arg(twoDigits(i)));
            QVERIFY2(frame != previous, qPrintable(animation.pattern.arg(twoDigits(i))));
            previous = frame;
        }
    }
}

// A large frame scaled down looks like the small frame of its own step more
// than like its neighbour's, so scale 2 animates in the same order.
void TestIconBundle::largeSpinnerFramesShowTheirOwnStep()
{
    for (int i = 1; i <= 90; ++i) {
        const QString path = QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(twoDigits(i));
        // i % 90 + 1 wraps around, so frame 90's neighbour is frame 1.
        const QString next =
            QStringLiteral(":/icon/Spinner/Spinner%1.png").arg(twoDigits(i % 90 + 1));
        // Both images are scaled down smoothly to 32x32 and converted to ARGB32, so pixel() yields
        // comparable values in all three images.
        const QImage reduced = QImage(twiceAsLarge(path))
                                   .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_ARGB32);
        const QImage own = QImage(path).convertToFormat(QImage::Format_ARGB32);
        const QImage neighbour = QImage(next).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(alphaDistance(reduced, own) < alphaDistance(reduced, neighbour), qPrintable(path));
    }
}

void TestIconBundle::logoLoadsAsIcon()
{
    const QString path = QStringLiteral(":/icon/diz_messagebox_logo_32px.svg");
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("svg"));
    // The reader reports the SVG's natural size, 34x34, despite "32px" in the file name.
    QCOMPARE(reader.size(), QSize(34, 34));
    QVERIFY(!reader.read().isNull());

    // QIcon renders the SVG within the requested 32x32.
    const QPixmap pixmap = QIcon(path).pixmap(32, 32);
    QVERIFY(!pixmap.isNull());
    const QImage image = pixmap.toImage();
    // The centre pixel (16,16) must be fully opaque.
    QCOMPARE(qAlpha(image.pixel(16, 16)), 255);
}

QTEST_MAIN(TestIconBundle)
#include "tst_iconbundle.moc"
