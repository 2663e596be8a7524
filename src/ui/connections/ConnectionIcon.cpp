/*
 * Paints an engine badge: a faint rounded square in the theme's swatch colour, then the engine's
 * SVG mark or, for an engine without one, a symbol in the full swatch. Painting picks the resource
 * by engine, and a mark passes through two static caches, one of parsed renderers and one of
 * finished pixmaps. Neither cache drops entries or takes a lock, so painting belongs on the GUI
 * thread.
 */
#include "ConnectionIcon.h"

#include "core/kit/ConnectionTheme.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <map>
#include <memory>

namespace vantorel {

namespace {

QSvgRenderer *markRenderer(const QString &resource)
{
    // Parsed once per mark; a home of many connections paints the same few.
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    // A reference into the map, so filling it below stores the renderer for later calls; the map
    // keeps ownership.
    std::unique_ptr<QSvgRenderer> &renderer = renderers[resource];
    if (!renderer)
        renderer = std::make_unique<QSvgRenderer>(
            QStringLiteral(":/connections/images/%1.svg").arg(resource));
    return renderer.get();
}

// The mark rendered once per size: a home paints the same few marks many times.
QPixmap markPixmap(const QString &resource, double box, qreal dpr)
{
    static QHash<QString, QPixmap> rendered;
    // The device pixel ratio is part of the key, so a window moved to a denser screen gets its own
    // sharp pixmap.
    const QString key = QStringLiteral("%1/%2/%3").arg(resource).arg(box).arg(dpr);
    if (const auto found = rendered.constFind(key); found != rendered.constEnd())
        return *found;
    QSvgRenderer *renderer = markRenderer(resource);
    QPixmap pixmap;
    if (renderer->isValid()) {
        QSizeF size = renderer->defaultSize();
        size.scale(box, box, Qt::KeepAspectRatio);
        // Allocated in device pixels but painted in logical ones: a square mark in a 15.6 box at
        // ratio 2 gets 31 pixels.
        pixmap = QPixmap((size * dpr).toSize());
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer->render(&painter, QRectF(QPointF(), size));
    }
    // A mark that failed to load is stored too, as a null pixmap, so it is not tried again.
    rendered.insert(key, pixmap);
    return pixmap;
}

} // namespace

QString ConnectionIcon::markResource(DatabaseEngine engine)
{
    switch (engine) {
    case DatabaseEngine::postgres:
        return QStringLiteral("postgresql-icon");
    case DatabaseEngine::mysql:
        return QStringLiteral("mysql-icon");
    case DatabaseEngine::sqlite:
        return QStringLiteral("sqlite-icon");
    case DatabaseEngine::sqlserver:
        return QStringLiteral("sqlserver-icon");
    case DatabaseEngine::clickhouse:
        break;
    }
    return {};
}

void ConnectionIcon::paint(QPainter &painter, const QRectF &rect, const QString &themeID,
                           DatabaseEngine engine)
{
    const double size = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    const QColor swatch = KitColors::fromRGB(ConnectionTheme::lookup(themeID).swatchRGB);
    KitPainting::cachedRoundedRect(painter, square, 0.28 * size,
                                   KitColors::withOpacity(swatch, 0.16));
    const QString resource = markResource(engine);
    if (resource.isEmpty()) {
        KitSymbols::draw(painter, QStringLiteral("bolt.horizontal.circle"), square,
                         int(0.46 * size), swatch);
        return;
    }
    // Fitted into a centred square of 0.6 × size, keeping its aspect.
    const QPixmap mark = markPixmap(resource, 0.6 * size, painter.device()->devicePixelRatioF());
    // Without a loadable mark the badge stays a plain tinted square.
    if (mark.isNull())
        return;
    // Centred by the pixmap's real logical size, which rounding to whole pixels can shift slightly
    // from the box.
    const QSizeF shown = mark.deviceIndependentSize();
    painter.drawPixmap(
        QPointF(square.center().x() - shown.width() / 2, square.center().y() - shown.height() / 2),
        mark);
}

} // namespace vantorel
