#include "CardChrome.h"

#include "ui/kit/KitColors.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace vantorel {

namespace {

QPainterPath cardShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, CardChrome::cornerRadius, CardChrome::cornerRadius);
    return path;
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

CardChrome::CardChrome(QWidget *card)
    : QWidget(card->parentWidget()), m_card(card), m_border(new CardBorder(card))
{
    setObjectName(QStringLiteral("CardChrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Only this plain backing is rendered through the effect, never the card's content.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(shadowRadius);
    shadow->setOffset(shadowOffset);
    setGraphicsEffect(shadow);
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
    setGeometry(m_card->geometry());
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
    const bool dark = KitColors::isDark(m_card ? static_cast<const QWidget *>(m_card) : this);
    static_cast<QGraphicsDropShadowEffect *>(graphicsEffect())->setColor(colors(dark).shadow);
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors(KitColors::isDark(this)).fill);
    painter.drawPath(cardShape(QRectF(rect())));
}

} // namespace vantorel
