#include "ConnectionIcon.h"

#include "core/kit/ConnectionTheme.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QPainter>
#include <QSvgRenderer>
#include <map>
#include <memory>

namespace vantorel {

namespace {

QSvgRenderer *markRenderer(const QString &resource)
{
    // Parsed once per mark; a home of many connections paints the same few.
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    std::unique_ptr<QSvgRenderer> &renderer = renderers[resource];
    if (!renderer)
        renderer = std::make_unique<QSvgRenderer>(
            QStringLiteral(":/connections/images/%1.svg").arg(resource));
    return renderer.get();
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
    KitPainting::roundedRect(painter, square, 0.28 * size, KitColors::withOpacity(swatch, 0.16));
    const QString resource = markResource(engine);
    if (resource.isEmpty()) {
        KitSymbols::draw(painter, QStringLiteral("bolt.horizontal.circle"), square,
                         int(0.46 * size), swatch);
        return;
    }
    QSvgRenderer *renderer = markRenderer(resource);
    if (!renderer->isValid())
        return;
    // Fitted into a centred square of 0.6 × size, keeping its aspect.
    const double box = 0.6 * size;
    QSizeF mark = renderer->defaultSize();
    mark.scale(box, box, Qt::KeepAspectRatio);
    renderer->render(&painter, QRectF(square.center().x() - mark.width() / 2,
                                      square.center().y() - mark.height() / 2, mark.width(),
                                      mark.height()));
}

} // namespace vantorel
