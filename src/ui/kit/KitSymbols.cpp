#include "KitSymbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QRectF>

static void initKitResources()
{
    Q_INIT_RESOURCE(kit);
}

namespace vantorel {

namespace {

// Desktop theme names for the symbols the screens use.
QString themeName(const QString &name)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("bookmark"), QStringLiteral("bookmark-new-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
    };
    return names.value(name);
}

QString fallbackPath(const QString &name)
{
    static const bool initialised = (initKitResources(), true);
    Q_UNUSED(initialised);
    return QStringLiteral(":/kit/symbols/%1.svg").arg(name);
}

} // namespace

QIcon KitSymbols::icon(const QString &name)
{
    const QString theme = themeName(name);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    const QString path = fallbackPath(name);
    if (QFile::exists(path))
        return QIcon(path);
    return {};
}

bool KitSymbols::has(const QString &name)
{
    return !icon(name).isNull();
}

QPixmap KitSymbols::tinted(const QString &name, int pixels, const QColor &color, qreal dpr)
{
    if (pixels <= 0)
        return {};
    // Controls redraw their symbols on every paint; render each variant once.
    const QString key = QStringLiteral("vantorel-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixels)
                            .arg(color.name(QColor::HexArgb))
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const QIcon source = icon(name);
    if (source.isNull())
        return {};
    const QSize device(qCeil(pixels * dpr), qCeil(pixels * dpr));
    QPixmap pixmap = source.pixmap(device);
    if (pixmap.size() != device)
        pixmap = pixmap.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void KitSymbols::draw(QPainter &painter, const QString &name, const QRectF &rect, int pixels,
                      const QColor &color)
{
    const QPixmap pixmap = tinted(name, pixels, color, painter.device()->devicePixelRatioF());
    if (pixmap.isNull())
        return;
    const QSizeF size = pixmap.deviceIndependentSize();
    const QPointF topLeft(rect.center().x() - size.width() / 2,
                          rect.center().y() - size.height() / 2);
    painter.drawPixmap(topLeft, pixmap);
}

} // namespace vantorel
