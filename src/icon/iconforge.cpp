// SPDX-License-Identifier: MIT
// Draws the pictures of the launcher's icon bundle and writes the resource
// collection file that lists them, so the bundle is built from source rather
// than kept as binary files. Every picture is drawn twice: at its size and at
// twice its size ("name@2x.png"), which Qt picks on screens scaled by 2.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QTextStream>
#include <QVector>
#include <QtMath>

#include <cstdio>

namespace {

constexpr int kSize = 32;
constexpr int kSpinnerFrames = 90;
constexpr int kLoadingFrames = 60;

QImage blankImage(int scale)
{
    QImage image(kSize * scale, kSize * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The drawing code below works in the 32 by 32 units of the small picture.
void prepare(QPainter &painter, int scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.scale(scale, scale);
}

// Twelve dots on a ring, the head opaque and a fading tail behind it; the whole
// ring turns 4 degrees a frame, so 90 frames make one smooth turn.
QImage spinnerFrame(int frame, int scale)
{
    QImage image = blankImage(scale);
    QPainter painter(&image);
    prepare(painter, scale);
    painter.translate(kSize / 2.0, kSize / 2.0);
    painter.rotate((frame - 1) * 360.0 / kSpinnerFrames);
    const QColor base(0x2f, 0x7c, 0xf6);
    constexpr int dots = 12;
    for (int i = 0; i < dots; ++i) {
        QColor colour = base;
        colour.setAlphaF(1.0 - 0.8 * i / (dots - 1));
        painter.setBrush(colour);
        const double radius = 3.0 - 1.2 * i / (dots - 1);
        painter.save();
        painter.rotate(-i * 360.0 / dots);
        painter.drawEllipse(QPointF(0, -11.5), radius, radius);
        painter.restore();
    }
    return image;
}

// A faint track with an arc that turns twice per loop while it grows and
// shrinks; frame 60 leads back into frame 1 without a jump.
QImage loadingFrame(int frame, int scale)
{
    QImage image = blankImage(scale);
    QPainter painter(&image);
    prepare(painter, scale);
    const double t = double(frame - 1) / kLoadingFrames;
    const QRectF ring(4.5, 4.5, 23, 23);

    QPen track(QColor(0x1f, 0xa8, 0x7a, 50), 3.5);
    painter.setPen(track);
    painter.drawEllipse(ring);

    QPen arc(QColor(0x1f, 0xa8, 0x7a), 3.5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    const double span = 150.0 + 110.0 * qSin(2 * M_PI * t);
    const double start = 90.0 - 720.0 * t;
    painter.drawArc(ring, qRound(start * 16), qRound(-span * 16));
    return image;
}

QImage questionIcon(int scale)
{
    QImage image = blankImage(scale);
    QPainter painter(&image);
    prepare(painter, scale);
    painter.setBrush(QColor(0x2f, 0x7c, 0xf6));
    painter.drawEllipse(QRectF(1, 1, 30, 30));

    QPainterPath hook;
    hook.moveTo(11.2, 12.4);
    hook.cubicTo(11.2, 8.8, 13.6, 7.2, 16.2, 7.2);
    hook.cubicTo(19.0, 7.2, 21.0, 9.0, 21.0, 11.6);
    hook.cubicTo(21.0, 14.0, 19.2, 15.0, 17.6, 16.0);
    hook.cubicTo(16.4, 16.8, 16.0, 17.6, 16.0, 19.4);
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hook);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(16.0, 24.2), 2.0, 2.0);
    painter.end();
    // The question icon is a palette picture. A palette of the two colours'
    // blends and coverage levels keeps the edges smooth; the default colour
    // cube would dither the flat disc.
    QVector<QRgb> palette;
    const QColor blue(0x2f, 0x7c, 0xf6);
    for (int alpha = 0; alpha < 16; ++alpha) {
        for (int mix = 0; mix < 16; ++mix) {
            const double w = mix / 15.0;
            palette << qRgba(qRound(blue.red() * (1 - w) + 255 * w),
                             qRound(blue.green() * (1 - w) + 255 * w),
                             qRound(blue.blue() * (1 - w) + 255 * w), alpha * 17);
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32)
        .convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

QImage warningIcon(int scale)
{
    QImage image = blankImage(scale);
    QPainter painter(&image);
    prepare(painter, scale);
    QPainterPath triangle;
    triangle.moveTo(16, 3);
    triangle.lineTo(30, 28);
    triangle.lineTo(2, 28);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(0xf2, 0xa1, 0x1d), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(0xf2, 0xa1, 0x1d));
    painter.drawPath(triangle);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x3a, 0x2a, 0x05));
    QPainterPath bar;
    bar.addRoundedRect(QRectF(14.4, 10.0, 3.2, 10.5), 1.6, 1.6);
    painter.drawPath(bar);
    painter.drawEllipse(QPointF(16.0, 24.0), 1.9, 1.9);
    return image;
}

bool save(const QImage &image, const QString &dir, const QString &relative, QStringList &files)
{
    const QString path = dir + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "iconforge: cannot write %s\n", qPrintable(path));
        return false;
    }
    files << relative;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: iconforge OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QStringList files;
    bool ok = true;
    for (int scale = 1; scale <= 2; ++scale) {
        const QString suffix =
            scale == 1 ? QStringLiteral(".png") : QStringLiteral("@%1x.png").arg(scale);
        for (int i = 1; i <= kSpinnerFrames; ++i)
            ok &= save(spinnerFrame(i, scale), out,
                       QStringLiteral("Spinner/Spinner%1").arg(i, 2, 10, QLatin1Char('0')) + suffix,
                       files);
        for (int i = 1; i <= kLoadingFrames; ++i)
            ok &= save(loadingFrame(i, scale), out,
                       QStringLiteral("eLoading/eLoading_%1").arg(i, 2, 10, QLatin1Char('0')) +
                           suffix,
                       files);
        ok &= save(questionIcon(scale), out, QStringLiteral("question") + suffix, files);
        ok &= save(warningIcon(scale), out, QStringLiteral("warning") + suffix, files);
    }
    // The logo is drawn by hand in SVG and copied next to the pictures.
    files << QStringLiteral("diz_messagebox_logo_32px.svg");
    if (!ok)
        return 1;

    QFile qrc(out + QStringLiteral("/res.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "iconforge: cannot write %s\n", qPrintable(qrc.fileName()));
        return 1;
    }
    QTextStream qrcText(&qrc);
    qrcText << "<RCC>\n    <qresource prefix=\"/icon\">\n";
    for (const QString &file : qAsConst(files))
        qrcText << "        <file>" << file << "</file>\n";
    qrcText << "    </qresource>\n</RCC>\n";
    return qrcText.status() == QTextStream::Ok ? 0 : 1;
}
