#include "CardChrome.h"

#include "ui/kit/KitColors.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <array>
#include <cmath>

namespace vantorel {

namespace {

// Far enough from a corner that the blurred edge no longer changes along the edge.
constexpr int kStraightFrom = int(CardChrome::cornerRadius + 4 * CardChrome::shadowRadius);
// A card side at most this long is drawn from a tile of its own length, unstretched.
constexpr int kTileSide = 2 * kStraightFrom + 1;

QPainterPath cardShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, CardChrome::cornerRadius, CardChrome::cornerRadius);
    return path;
}

// The fill with its shadow around a card of `core` size, padded by the shadow's margins. Qt's
// drop shadow draws it here, once per size, colours and pixel ratio: set on a widget, that
// effect renders and blurs the whole widget again for every repaint over it, down to a caret
// blinking in the card.
QPixmap cardTile(const QSize &core, const CardChrome::Colors &colors, qreal dpr)
{
    const QString key = QStringLiteral("CardChrome/%1x%2/%3/%4/%5")
                            .arg(core.width())
                            .arg(core.height())
                            .arg(colors.fill.rgba(), 0, 16)
                            .arg(colors.shadow.rgba(), 0, 16)
                            .arg(dpr);
    QPixmap tile;
    if (QPixmapCache::find(key, &tile))
        return tile;
    QGraphicsScene scene;
    QGraphicsPathItem *backing
        = scene.addPath(cardShape(QRectF(QPointF(0, 0), core)), Qt::NoPen, QBrush(colors.fill));
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(CardChrome::shadowRadius);
    shadow->setOffset(CardChrome::shadowOffset);
    shadow->setColor(colors.shadow);
    backing->setGraphicsEffect(shadow);
    const QRectF area
        = QRectF(QPointF(0, 0), core).marginsAdded(QMarginsF(CardChrome::shadowMargins()));
    QImage image((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), area.size()), area);
    }
    tile = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, tile);
    return tile;
}

// Along one axis: which stretch of the tile goes over which stretch of the chrome. A long side
// takes the tile's two ends as they are and its middle pixel stretched between them.
struct Slices
{
    struct Span
    {
        int from, to; // in the tile
        int at, end; // in the chrome
    };
    int tileLength;
    int count;
    std::array<Span, 3> spans;
};

Slices slices(int lead, int length, int trail)
{
    const int total = lead + length + trail;
    if (length <= kTileSide)
        return {length, 1, {{{0, total, 0, total}}}};
    const int head = lead + kStraightFrom;
    return {kTileSide,
            3,
            {{{0, head, 0, head},
              {head, head + 1, head, lead + length - kStraightFrom},
              {head + 1, lead + kTileSide + trail, lead + length - kStraightFrom, total}}}};
}

// The 1-point border drawn inside the card's edge, over its content.
class CardBorder : public QWidget
{
public:
    explicit CardBorder(QWidget *card) : QWidget(card)
    {
        setObjectName(QStringLiteral("CardBorder"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CardChrome::colors(KitColors::isDark(this)).border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(cardShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

} // namespace

CardChrome::Colors CardChrome::colors(bool dark)
{
    if (dark)
        return {QColor::fromRgbF(0.13f, 0.13f, 0.13f), KitColors::withOpacity(Qt::white, 0.06),
                KitColors::withOpacity(Qt::black, 0.45)};
    return {Qt::white, KitColors::withOpacity(Qt::white, 0.5),
            KitColors::withOpacity(Qt::black, 0.18)};
}

QMargins CardChrome::shadowMargins()
{
    const auto reach = [](qreal toward) {
        return std::max(0, int(std::ceil(toward)));
    };
    return {reach(shadowRadius - shadowOffset.x()), reach(shadowRadius - shadowOffset.y()),
            reach(shadowRadius + shadowOffset.x()), reach(shadowRadius + shadowOffset.y())};
}

CardChrome::CardChrome(QWidget *card)
    : QWidget(card->parentWidget()), m_card(card), m_border(new CardBorder(card))
{
    setObjectName(QStringLiteral("CardChrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    card->installEventFilter(this);
    stackUnder(card);
    restyle();
    follow();
}

bool CardChrome::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        case QEvent::PaletteChange:
            restyle();
            break;
        case QEvent::ChildAdded:
            // Content added later still lies under the border.
            m_border->raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CardChrome::follow()
{
    if (!m_card)
        return;
    setGeometry(m_card->geometry().marginsAdded(shadowMargins()));
    setVisible(m_card->isVisibleTo(parentWidget()));
    // Antialiased edges come from this backing and the border; the mask only keeps the
    // content's square corners from showing.
    const QPolygon shape
        = cardShape(QRectF(QPointF(0, 0), m_card->size())).toFillPolygon().toPolygon();
    m_card->setMask(QRegion(shape));
    m_border->setGeometry(m_card->rect());
    m_border->raise();
}

void CardChrome::restyle()
{
    update();
    m_border->update();
}

void CardChrome::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void CardChrome::paintEvent(QPaintEvent *)
{
    const QMargins margins = shadowMargins();
    const QSize card = rect().marginsRemoved(margins).size();
    const Slices across = slices(margins.left(), card.width(), margins.right());
    const Slices down = slices(margins.top(), card.height(), margins.bottom());
    const bool dark = KitColors::isDark(m_card ? static_cast<const QWidget *>(m_card) : this);
    const qreal dpr = devicePixelRatioF();
    const QPixmap tile = cardTile(QSize(across.tileLength, down.tileLength), colors(dark), dpr);
    QPainter painter(this);
    for (int column = 0; column < across.count; ++column) {
        const Slices::Span &x = across.spans[size_t(column)];
        for (int row = 0; row < down.count; ++row) {
            const Slices::Span &y = down.spans[size_t(row)];
            painter.drawPixmap(
                QRectF(x.at, y.at, x.end - x.at, y.end - y.at), tile,
                QRectF(x.from * dpr, y.from * dpr, (x.to - x.from) * dpr, (y.to - y.from) * dpr));
        }
    }
}

} // namespace vantorel
