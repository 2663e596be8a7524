#include "KitSymbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QRectF>
#include <algorithm>

// A static build links a resource only when its initialiser is named. The assistant's
// resource holds symbols under the kit's prefix too.
static void initKitResources()
{
    Q_INIT_RESOURCE(kit);
    Q_INIT_RESOURCE(ai);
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

struct TintKey
{
    QString name;
    int pixels;
    QRgb color;
    qreal dpr;

    bool operator==(const TintKey &other) const
    {
        return pixels == other.pixels && color == other.color && dpr == other.dpr
            && name == other.name;
    }
};

size_t qHash(const TintKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.pixels, key.color, key.dpr);
}

constexpr qsizetype kMostTints = 512;

// Whether the symbol is built in; the resources never change, so each name is asked once:
// a home of many group sections asks for the same few.
bool hasFallback(const QString &name)
{
    static QHash<QString, bool> known;
    if (const auto found = known.constFind(name); found != known.constEnd())
        return *found;
    const bool exists = QFile::exists(fallbackPath(name));
    known.insert(name, exists);
    return exists;
}

QIcon sourceIcon(const QString &name)
{
    const QString theme = themeName(name);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    if (hasFallback(name))
        return QIcon(fallbackPath(name));
    return {};
}

// A symbol drawn in the application palette's text colour for the icon's mode, read at every
// paint: controls holding the icon follow a change between light and dark with no reload.
class PaletteSymbolEngine : public QIconEngine
{
public:
    explicit PaletteSymbolEngine(const QString &name) : m_name(name) { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const int pixels = std::min(rect.width(), rect.height());
        KitSymbols::draw(*painter, m_name, QRectF(rect), pixels, colourFor(mode));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap shown(size);
        shown.fill(Qt::transparent);
        QPainter painter(&shown);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return shown;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QIconEngine *clone() const override { return new PaletteSymbolEngine(m_name); }
    QString key() const override { return QStringLiteral("vantorel-palette-symbol"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return false; }

private:
    static QColor colourFor(QIcon::Mode mode)
    {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::Active, QPalette::ButtonText);
    }

    QString m_name;
};

} // namespace

QIcon KitSymbols::icon(const QString &name)
{
    if (!has(name))
        return {};
    return QIcon(new PaletteSymbolEngine(name));
}

bool KitSymbols::has(const QString &name)
{
    if (hasFallback(name))
        return true;
    const QString theme = themeName(name);
    return !theme.isEmpty() && QIcon::hasThemeIcon(theme);
}

QPixmap KitSymbols::tinted(const QString &name, int pixels, const QColor &color, qreal dpr)
{
    if (pixels <= 0)
        return {};
    // Controls redraw their symbols on every paint; render each variant once. The variants
    // are looked up without building the cache's text key first: lists draw a few symbols per
    // item on every frame.
    const TintKey tint {name, pixels, color.rgba(), dpr};
    static QHash<TintKey, QPixmap> tints;
    if (const auto found = tints.constFind(tint); found != tints.constEnd())
        return *found;
    if (tints.size() >= kMostTints)
        tints.clear();
    const QString key = QStringLiteral("vantorel-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixels)
                            .arg(color.name(QColor::HexArgb))
                            .arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        tints.insert(tint, cached);
        return cached;
    }
    const QIcon source = sourceIcon(name);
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
    tints.insert(tint, pixmap);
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
