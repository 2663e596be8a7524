/*
 * Paints rounded shapes, single text lines, progress indicators and scaled illustrations, keeping
 * finished images and layouts where painting anew would cost more. Filled shapes have three
 * routes: slicedRoundedRect composes large ones from a small tile and falls back to
 * cachedRoundedRect, which blits a whole image and itself falls back to roundedRect, the one that
 * really draws. The images are made by roundedRect too, so the routes share one look. The tables
 * are function-local statics without a lock, so the caching methods must not run on two threads at
 * once.
 */
#include "KitPainting.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace vantorel {

namespace {

// Identifies one rendered image. Size and offset are in device pixels, while radius and stroke
// width stay in the caller's units and are enlarged by scale. Whatever alters the pixels must be a
// field here, or one shape would be served another's image.
struct ShapeKey
{
    QSizeF size;
    QPointF offset;
    qreal radius;
    qreal scale;
    quint64 fill;
    quint64 stroke;
    qreal strokeWidth;

    bool operator==(const ShapeKey &other) const
    {
        return size == other.size && offset == other.offset && radius == other.radius
            && scale == other.scale && fill == other.fill && stroke == other.stroke
            && strokeWidth == other.strokeWidth;
    }
};

// QHash finds this by argument-dependent lookup, so it belongs in the namespace of ShapeKey. A
// field added to the key has to go into both this and operator==.
size_t qHash(const ShapeKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.size.width(), key.size.height(), key.offset.x(), key.offset.y(),
                      key.radius, key.scale, key.fill, key.stroke, key.strokeWidth);
}

// Widths change with every window size, so the images are dropped now and then; a card of
// a HiDPI window takes a quarter of a megabyte.
constexpr qsizetype kMostShapes = 64;

// The value kept under key, made first if there is none.
template<typename Value, typename Make>
const Value &kept(QHash<ShapeKey, Value> &values, const ShapeKey &key, Make make)
{
    auto found = values.constFind(key);
    if (found == values.constEnd()) {
        // A full table is emptied as a whole before the new value goes in. The returned reference
        // points into the table, so it must be used before the next call that may insert or clear.
        if (values.size() >= kMostShapes)
            values.clear();
        found = values.insert(key, make());
    }
    return *found;
}

// The shape as roundedRect paints it at `offset` within the image's first pixel.
QImage shapeImage(const ShapeKey &key, qreal radius, const QColor &fill, const QColor &stroke)
{
    // The key holds device pixels, so dividing by the scale gives back the caller's size. A 100 ×
    // 30 rect at scale 2 starting half a pixel in has size 200 × 60 and offset 0.5, which needs an
    // image 201 pixels wide.
    const QSizeF logical = key.size / key.scale;
    QImage image(int(std::ceil(key.offset.x() + key.size.width())),
                 int(std::ceil(key.offset.y() + key.size.height())),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(key.offset);
    painter.scale(key.scale, key.scale);
    KitPainting::roundedRect(painter, QRectF(QPointF(), logical), radius, fill, stroke,
                             key.strokeWidth);
    painter.end();
    // Set only after painting, so that the painter above worked in raw pixels. From here on the
    // image measures its pixels divided by the scale when drawn at a point.
    image.setDevicePixelRatio(key.scale);
    return image;
}

// A blit gives what drawing the shape gives only under a plain source-over painter that at
// most moves and scales evenly.
bool blitsLikeDrawing(const QPainter &painter, const QTransform &device)
{
    // TxScale and below lets through moves and scales but no rotation or shear. A positive m11
    // equal to m22 also rules out mirroring and uneven scaling.
    return device.type() <= QTransform::TxScale && device.m11() > 0 && device.m11() == device.m22()
        && painter.opacity() == 1.0
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// A rounded rect drawn from slices: its corners in one small image of the shape, and its
// sides' middle lines repeated down a band of lines.
struct SlicedShape
{
    QImage tile;
    QImage leading;
    QImage trailing;
};

constexpr int kBandLines = 48;

// Renders the tile and cuts the side bands from it. The tile is 2 * corner + 1 pixels square, so
// index corner is its single middle row and column. With corner 12 it is 25 wide: columns 0 to 11
// lead, 12 is the middle and 13 to 24 trail.
SlicedShape slicedShape(const ShapeKey &key, qreal radius, const QColor &fill,
                        const QColor &stroke, int corner)
{
    SlicedShape shape;
    shape.tile = shapeImage(key, radius, fill, stroke);
    const auto band = [&](int from) {
        QImage lines(corner, kBandLines, QImage::Format_ARGB32_Premultiplied);
        // Both images are in the same 32-bit premultiplied format, so pixels can be copied as raw
        // QRgb values without conversion.
        const auto *middle = reinterpret_cast<const QRgb *>(shape.tile.constScanLine(corner));
        for (int y = 0; y < kBandLines; ++y)
            std::copy_n(middle + from, corner, reinterpret_cast<QRgb *>(lines.scanLine(y)));
        lines.setDevicePixelRatio(key.scale);
        return lines;
    };
    shape.leading = band(0);
    shape.trailing = band(corner + 1);
    return shape;
}

// The font is part of the key because a layout holds glyph positions that fit just the font it was
// prepared with.
struct LineKey
{
    QString text;
    QFont font;

    bool operator==(const LineKey &other) const { return text == other.text && font == other.font; }
};

size_t qHash(const LineKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font);
}

// On reaching this many layouts the table is emptied, so texts that keep changing cannot make it
// grow without end.
constexpr qsizetype kMostLines = 4096;

// Printable Latin-1 and the ellipsis eliding adds: one font shapes all of it the same way
// wherever it is drawn.
bool isPlainLatin(const QString &text)
{
    // Tabs, line breaks and the control codes from 0x7f to 0x9f fall outside the ranges, so a text
    // with one of them goes through drawText.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u <= 0xff) || u == 0x2026;
    });
}

// The painter's own transform may only move. Scale may come in through the device transform, if it
// is even and whole: 1 and 2 pass, 1.25 and 1.5 do not.
bool drawsLinesAsLaidOut(const QPainter &painter)
{
    const QTransform device = painter.deviceTransform();
    return painter.worldTransform().type() <= QTransform::TxTranslate
        && device.type() <= QTransform::TxScale && device.m11() == device.m22() && device.m11() >= 1
        && device.m11() == std::floor(device.m11());
}

} // namespace

// Looks the line up by text and font, lays it out on the first request and draws the kept layout
// afterwards. The static text is given a point and no width, so nothing here wraps or clips it to
// the rect; the caller must pass a line that fits.
void KitPainting::leftAlignedLine(QPainter &painter, const QRectF &rect, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!isPlainLatin(text) || !drawsLinesAsLaidOut(painter)) {
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    const QFont font = painter.font();
    static QHash<LineKey, QStaticText> lines;
    LineKey key {text, font};
    auto found = lines.constFind(key);
    if (found == lines.constEnd()) {
        if (lines.size() >= kMostLines)
            lines.clear();
        QStaticText line(text);
        line.setTextFormat(Qt::PlainText);
        line.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laying out now, with the font that is in the key, spares later draws with that font from
        // doing it again.
        line.prepare(QTransform(), font);
        found = lines.insert(std::move(key), line);
    }
    // drawStaticText takes the top-left corner of the text, not its baseline, so centring needs
    // only the font height: 16 in a rect 30 tall starts 7 below the top.
    const qreal height = QFontMetricsF(font).height();
    painter.drawStaticText(QPointF(rect.left(), rect.top() + (rect.height() - height) / 2), *found);
}

void KitPainting::cachedRoundedRect(QPainter &painter, const QRectF &rect, qreal radius,
                                    const QColor &fill, const QColor &stroke, qreal strokeWidth)
{
    const QTransform device = painter.deviceTransform();
    if (!blitsLikeDrawing(painter, device) || rect.isEmpty()) {
        roundedRect(painter, rect, radius, fill, stroke, strokeWidth);
        return;
    }
    // Splits the device position into a whole pixel and a remainder. A left edge at 10.25 gives
    // origin 10 and offset 0.25, so shapes alike but for whole-pixel moves share one image.
    const QRectF area = device.mapRect(rect);
    const QPointF origin(std::floor(area.left()), std::floor(area.top()));
    const bool stroked = strokeWidth > 0 && stroke.alpha() > 0;
    // An invisible stroke is entered as zero colour and zero width, so calls that differ only in a
    // stroke nobody sees find the same image.
    const ShapeKey key {area.size(),
                        area.topLeft() - origin,
                        radius,
                        device.m11(),
                        quint64(fill.rgba64()),
                        stroked ? quint64(stroke.rgba64()) : 0,
                        stroked ? strokeWidth : 0};
    static QHash<ShapeKey, QImage> shapes;
    // The painter still applies its transform, so the device origin is mapped back to the caller's
    // coordinates first.
    painter.drawImage(device.inverted().map(origin),
                      kept(shapes, key, [&] { return shapeImage(key, radius, fill, stroke); }));
}

void KitPainting::slicedRoundedRect(QPainter &painter, const QRectF &rect, qreal radius,
                                    const QColor &fill, const QColor &stroke, qreal strokeWidth)
{
    const QTransform device = painter.deviceTransform();
    const QRectF area = device.mapRect(rect);
    const qreal scale = device.m11();
    const bool stroked = strokeWidth > 0 && stroke.alpha() > 0;
    // Past this many device pixels from a corner the sides run straight, the stroke with them:
    // the tile's middle row and column stand for all of a side.
    const int corner
        = int(std::ceil((std::max<qreal>(radius, 0) + (stroked ? strokeWidth : 0)) * scale)) + 1;
    // Rounding and comparing with the area below shows whether the shape lies on whole pixels.
    // Both sides must also exceed the tile: radius 12 and stroke 1 at scale 2 give corner 27 and a
    // tile of 55, so 56 pixels is the least that is sliced.
    const QRect pixels = area.toRect();
    if (!blitsLikeDrawing(painter, device) || scale != std::floor(scale) || QRectF(pixels) != area
        || pixels.width() <= 2 * corner + 1 || pixels.height() <= 2 * corner + 1) {
        cachedRoundedRect(painter, rect, radius, fill, stroke, strokeWidth);
        return;
    }
    const int side = 2 * corner + 1;
    // The size follows from radius, stroke and scale alone and the offset is zero, so shapes of
    // any width and height share this tile.
    const ShapeKey key {QSizeF(side, side),
                        QPointF(),
                        radius,
                        scale,
                        quint64(fill.rgba64()),
                        stroked ? quint64(stroke.rgba64()) : 0,
                        stroked ? strokeWidth : 0};
    static QHash<ShapeKey, SlicedShape> tiles;
    const SlicedShape &shape
        = kept(tiles, key, [&] { return slicedShape(key, radius, fill, stroke, corner); });
    // The pieces are reckoned in device pixels and mapped back for the painter. They meet without
    // overlapping, which matters for translucent colours: a pixel covered twice would come out
    // denser.
    const QTransform back = device.inverted();
    const auto deviceRect = [&back](int x, int y, int width, int height) {
        return back.mapRect(QRectF(x, y, width, height));
    };
    const int left = pixels.left();
    const int top = pixels.top();
    // The first pixel column of the trailing corners. With left 10, width 100 and corner 12 this
    // is 98, and the stretch between the corners is 76 wide, from 22 up to 98.
    const int right = pixels.left() + pixels.width() - corner;
    const int bottom = pixels.top() + pixels.height() - corner;
    const int across = pixels.width() - 2 * corner;
    const QImage &tile = shape.tile;
    painter.drawImage(deviceRect(left, top, corner, corner), tile, QRectF(0, 0, corner, corner));
    painter.drawImage(deviceRect(right, top, corner, corner), tile,
                      QRectF(corner + 1, 0, corner, corner));
    painter.drawImage(deviceRect(left, bottom, corner, corner), tile,
                      QRectF(0, corner + 1, corner, corner));
    painter.drawImage(deviceRect(right, bottom, corner, corner), tile,
                      QRectF(corner + 1, corner + 1, corner, corner));
    // Each line along the top and bottom is of one colour, its pixel of the tile's middle
    // column.
    for (int at = 0; at < corner; ++at) {
        // The bottom side reads tile rows from corner + 1 on, skipping the middle row: with corner
        // 12, rows 0 to 11 serve the top and 13 to 24 the bottom.
        for (const auto &[y, from] :
             {std::pair(top + at, at), std::pair(bottom + at, corner + 1 + at)}) {
            const QColor color = tile.pixelColor(corner, from);
            if (color.alpha() > 0)
                painter.fillRect(deviceRect(left + corner, y, across, 1), color);
        }
    }
    // The sides and the inside a band at a time, each too few lines for the raster engine to
    // share out to its threads: waking them costs more than the fill, the more so on a busy
    // machine.
    for (int y = top + corner; y < bottom; y += kBandLines) {
        // The last band takes what is left: 100 lines go as 48, 48 and 4.
        const int lines = std::min(kBandLines, bottom - y);
        painter.drawImage(deviceRect(left, y, corner, lines), shape.leading,
                          QRectF(0, 0, corner, lines));
        painter.drawImage(deviceRect(right, y, corner, lines), shape.trailing,
                          QRectF(0, 0, corner, lines));
        painter.fillRect(deviceRect(left + corner, y, across, lines), fill);
    }
}

void KitPainting::roundedRect(QPainter &painter, const QRectF &rect, qreal radius,
                              const QBrush &fill, const QColor &stroke, qreal strokeWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
    if (strokeWidth > 0 && stroke.alpha() > 0)
        innerBorder(painter, rect, radius, stroke, strokeWidth);
}

void KitPainting::resultCard(QPainter &painter, const QRectF &rect, qreal radius, bool dark)
{
    // Gives grey 38 in the dark scheme and 247 in the light one, with a white edge of alpha 20 or
    // a black edge of alpha 15.
    const int grey = qRound((dark ? 0.15 : 0.97) * 255);
    const QColor stroke
        = dark ? QColor(255, 255, 255, qRound(0.08 * 255)) : QColor(0, 0, 0, qRound(0.06 * 255));
    // From slices: a path filled and stroked anew was much of each paint of a card.
    slicedRoundedRect(painter, rect, radius, QColor(grey, grey, grey), stroke, 1);
}

void KitPainting::innerBorder(QPainter &painter, const QRectF &rect, qreal radius,
                              const QColor &stroke, qreal width)
{
    if (width <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stroke, width));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by half the width keeps the stroke
    // inside the rect. Width 1 on radius 10 draws at radius 9.5, and the stroke's outer edge
    // follows the filled shape.
    const qreal inset = width / 2;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    const qreal r = qMax<qreal>(0, radius - inset);
    painter.drawRoundedRect(inner, r, r);
    painter.restore();
}

void KitPainting::spinner(QPainter &painter, const QRectF &rect, const QColor &color, int phase)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    painter.translate(rect.center());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal width = qMax<qreal>(1.2, side / 9);
    for (int i = 0; i < 12; ++i) {
        // How many steps ago the bright spot was at this spoke. At phase 3, spoke 3 has age 0,
        // spoke 2 age 1 and spoke 4 age 11. Adding 12 keeps the remainder from going negative for
        // phases from 0 up.
        const int age = (phase - i + 12) % 12;
        QColor spoke = color;
        // Dividing by 13 rather than 12 leaves the oldest spoke 2/13 of the colour's alpha, so it
        // stays faintly visible.
        spoke.setAlphaF(float(color.alphaF() * (1.0 - age / 13.0)));
        painter.setPen(QPen(spoke, width, Qt::SolidLine, Qt::RoundCap));
        // Spoke 0 points straight up, and since y grows downwards the others follow clockwise, 30
        // degrees apart.
        const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
        painter.drawLine(
            QPointF(qCos(angle) * inner, qSin(angle) * inner),
            QPointF(qCos(angle) * (outer - width / 2), qSin(angle) * (outer - width / 2)));
    }
    painter.restore();
}

void KitPainting::busyBar(QPainter &painter, const QRectF &rect, const QColor &track,
                          const QColor &segment, qreal position)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    // The clip keeps the segment within the track's rounded ends while it is partly outside.
    painter.setClipPath(shape);
    painter.fillPath(shape, track);
    // The segment enters from the left and leaves on the right, so every pass starts empty.
    const qreal length = rect.width() / 3;
    // On a track 90 wide starting at 0 the segment is 30 long: position 0 puts it at -30, 0.5 at
    // 30 and 1 at 90, out of sight at both ends.
    const qreal left = rect.left() - length + position * (rect.width() + length);
    QPainterPath moving;
    moving.addRoundedRect(QRectF(left, rect.top(), length, rect.height()), radius, radius);
    painter.fillPath(moving, segment);
    painter.restore();
}

namespace {

// The largest even scale at which natural fits the room, capped at 1 so nothing is enlarged. Both
// sides of natural divide, so they must not be zero.
qreal fitScale(const QSize &room, const QSize &natural)
{
    return std::min(
        {1.0, qreal(room.width()) / natural.width(), qreal(room.height()) / natural.height()});
}

} // namespace

QRect KitPainting::fittedFrame(const QRect &area, const QSize &natural)
{
    // Smaller than this, an illustration's texts are too small to read.
    constexpr qreal kSmallestScale = 0.5;
    const qreal scale = fitScale(area.size(), natural);
    if (scale < kSmallestScale)
        return {};
    // Rounding down keeps the frame within the area. An illustration of 400 × 200 in an area of
    // 300 × 200 has scale 0.75 and gets a frame of 300 × 150, 25 below the top.
    const QSize size(qFloor(natural.width() * scale), qFloor(natural.height() * scale));
    return {
        QPoint(area.right() + 1 - size.width(), area.top() + (area.height() - size.height()) / 2),
        size};
}

// Expects the painter's origin at the frame's top-left corner and leaves the new transform in
// place, so a caller that draws on afterwards has to save and restore. The move comes before the
// scale because its distances are in frame units.
void KitPainting::scaleIntoFrame(QPainter &painter, const QSize &frame, const QSize &natural)
{
    const qreal scale = fitScale(frame, natural);
    painter.translate((frame.width() - natural.width() * scale) / 2,
                      (frame.height() - natural.height() * scale) / 2);
    painter.scale(scale, scale);
}

} // namespace vantorel
