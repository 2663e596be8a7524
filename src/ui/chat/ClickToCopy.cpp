/*
 * Makes a host widget copy a text on a click or from its context menu, and confirms with a badge
 * that fades in, stays a moment and fades out. An event filter on the host hands mouse events to
 * followMouse; a finished click, like the menu action, ends in copy, which fills the clipboard and
 * starts the badge. m_showCopied says whether the badge is wanted, and the fade's end and the
 * host's show event both go by it. Each copy takes a new token, so that only the latest one's
 * delayed hide takes effect.
 */
#include "ClickToCopy.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QVariantAnimation>

namespace vantorel {

namespace {

const QString kCopied = QStringLiteral("Copied");
constexpr int kSymbolGap = 3;

QEasingCurve platformCurve(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace

// "✓ Copied" in the small secondary style, at its ideal size, fading as a whole.
class CopiedBadge : public QWidget
{
public:
    explicit CopiedBadge(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setFont(KitFonts::system(KitFonts::kCaption2, QFont::Medium));
        // Must follow setFont, since sizeHint measures with the widget's font.
        resize(sizeHint());
        hide();
    }

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return QSize(symbolPixels() + kSymbolGap + metrics.horizontalAdvance(kCopied),
                     metrics.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        const QColor color = KitColors::secondary(KitColors::isDark(this));
        const int symbol = symbolPixels();
        // visualRect mirrors the rectangle in a right-to-left layout, which puts the symbol at the
        // right edge and the text to its left.
        const QRect symbolRect
            = QStyle::visualRect(layoutDirection(), rect(), QRect(0, 0, symbol, height()));
        KitSymbols::draw(painter, QStringLiteral("checkmark"), symbolRect, symbol, color);
        const QRect textRect = QStyle::visualRect(layoutDirection(), rect(),
                                                  rect().adjusted(symbol + kSymbolGap, 0, 0, 0));
        painter.setPen(color);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                         kCopied);
    }

private:
    int symbolPixels() const { return QFontMetrics(font()).height(); }

    double m_opacity = 0;
};

// The badge is a child of the host's parent where there is one, because it reaches below the host
// and a child of the host would be clipped there.
ClickToCopy::ClickToCopy(QWidget *host, const QString &text, Timing timing)
    : QObject(host),
      m_host(host),
      m_text(text),
      m_timing(timing),
      m_copyAction(new QAction(QStringLiteral("Copy"), this)),
      m_badge(new CopiedBadge(host->parentWidget() ? host->parentWidget() : host)),
      m_fade(new QVariantAnimation(this))
{
    m_announce = [this](const QString &announced) {
        announceOnHiddenLabel(announced);
    };
    // With this as its context, a pending timer is dropped when the object is destroyed.
    m_delay = [this](int ms, std::function<void()> then) {
        QTimer::singleShot(ms, this, std::move(then));
    };
    host->setCursor(Qt::PointingHandCursor);
    host->setContextMenuPolicy(Qt::ActionsContextMenu);
    host->addAction(m_copyAction);
    connect(m_copyAction, &QAction::triggered, this, &ClickToCopy::copy);
    connect(m_fade, &QVariantAnimation::valueChanged, m_badge,
            [this](const QVariant &value) { m_badge->setOpacity(value.toDouble()); });
    // A fade-in ends here too; m_showCopied is then true and the badge stays.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_badge && !m_showCopied)
            m_badge->hide();
    });
    host->installEventFilter(this);
    placeBadge();
}

ClickToCopy::~ClickToCopy()
{
    // The badge is not a child of this object, so it would outlive it if not deleted here.
    delete m_badge;
}

QWidget *ClickToCopy::badge() const
{
    return m_badge;
}

double ClickToCopy::badgeOpacity() const
{
    return m_badge ? m_badge->opacity() : 0;
}

void ClickToCopy::copy()
{
    QGuiApplication::clipboard()->setText(m_text);
    if (QApplication::activeWindow() && m_announce)
        m_announce(kCopied);
    const quint64 token = ++m_token;
    if (!m_host || !m_badge)
        return;
    // Set before fadeTo, which reads it when the fade has no length. With a hidden host the badge
    // stays hidden, but the flag lets a later show event bring it up.
    m_showCopied = true;
    placeBadge();
    m_badge->setVisible(m_host->isVisible());
    m_badge->raise();
    fadeTo(1, m_timing.fadeInMs);
    m_delay(m_timing.hideAfterMs, [this, token] { hideIfLatest(token); });
}

// Two quick copies take tokens 1 and 2: the first timer brings 1, finds 2 and does nothing; the
// second hides the badge.
void ClickToCopy::hideIfLatest(quint64 token)
{
    // A later copy scheduled its own hide; this one would cut its second short.
    if (token != m_token)
        return;
    m_showCopied = false;
    fadeTo(0, m_timing.fadeOutMs);
}

void ClickToCopy::fadeTo(double opacity, int ms)
{
    // stop() does not emit finished, so an interrupted fade-out can't hide the badge. The new fade
    // starts at the current opacity: a copy at 0.4 goes on from 0.4 to 1 without a jump.
    m_fade->stop();
    if (!m_badge)
        return;
    // No animation runs here, so no finished signal will come to hide the badge; visibility is
    // settled at once.
    if (ms <= 0) {
        m_badge->setOpacity(opacity);
        m_badge->setVisible(m_showCopied && m_host && m_host->isVisible());
        return;
    }
    m_fade->setStartValue(m_badge->opacity());
    m_fade->setEndValue(opacity);
    m_fade->setDuration(ms);
    // Ease out when appearing, ease in when going.
    m_fade->setEasingCurve(opacity > 0 ? platformCurve(0, 0, 0.58, 1)
                                       : platformCurve(0.42, 0, 1, 1));
    m_fade->start();
}

void ClickToCopy::announceOnHiddenLabel(const QString &text)
{
    if (!m_host)
        return;
    if (!m_announcement) {
        m_announcement = new QLabel(m_host);
        m_announcement->hide();
    }
    m_announcement->setAccessibleName(text);
    QAccessibleEvent event(m_announcement, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void ClickToCopy::placeBadge()
{
    if (!m_host || !m_badge)
        return;
    m_badge->resize(m_badge->sizeHint());
    // The position has to be in the coordinates of the badge's parent: rect() starts at 0, 0 for a
    // badge inside the host, geometry() is the host's place among its siblings.
    const QRect host = m_badge->parentWidget() == m_host ? m_host->rect() : m_host->geometry();
    const int x = m_host->isRightToLeft()
        ? host.x() + kBadgeInset
        : host.x() + host.width() - kBadgeInset - m_badge->width();
    // The badge's bottom edge lies kBadgeDrop below the host's: a host at y 100, 40 high, with a
    // badge 14 high gives 126 + kBadgeDrop.
    const int y = host.y() + host.height() + kBadgeDrop - m_badge->height();
    m_badge->move(x, y);
}

bool ClickToCopy::followMouse(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_dragged = false;
            m_pressPos = mouse->position().toPoint();
        }
        return false;
    case QEvent::MouseMove:
        // Once set, m_dragged lasts until the next left press, so moving back to the start doesn't
        // make a drag a click.
        if (m_pressed
            && (mouse->position().toPoint() - m_pressPos).manhattanLength()
                >= QApplication::startDragDistance())
            m_dragged = true;
        return false;
    case QEvent::MouseButtonRelease:
        // The second press of a double click arrives as MouseButtonDblClick, which leaves
        // m_pressed false, so a double click copies once.
        if (mouse->button() != Qt::LeftButton || !m_pressed)
            return false;
        m_pressed = false;
        // A click is a press and a release in place, inside the widget.
        return !m_dragged && m_host->rect().contains(mouse->position().toPoint());
    default:
        return false;
    }
}

bool ClickToCopy::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_host || !m_badge)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (followMouse(event))
            copy();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutDirectionChange:
        placeBadge();
        break;
    // As a sibling of the host the badge would not vanish with it.
    case QEvent::Hide:
        m_badge->hide();
        break;
    case QEvent::Show:
        placeBadge();
        m_badge->setVisible(m_showCopied);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vantorel
