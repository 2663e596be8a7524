/*
 * Paints a capsule-shaped button and manages the popover it opens. Hovering runs an animation that
 * changes the fill opacity and repaints, while a click builds a popup around an AddToBoardPopover
 * filled from the button's stored query, chart spec and theme. The m_popup pointer is the open
 * state: it blocks a second popup and is cleared when the popup hides. Callbacks given to the
 * popup and popover hold a guarded pointer to the button, so they do nothing once it is gone.
 */
#include "PinToBoardButton.h"

#include "AddToBoardPopover.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPopup.h"
#include "ui/kit/KitSymbols.h"
#include "ui/workspace/WorkspaceView.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantorel {

namespace {

// sizeHint and paintEvent both lay out from these values, so the measured and the drawn capsule
// agree only while both use them.
constexpr int kPadX = 8;
constexpr int kPadY = 4;
constexpr int kSpacing = 5;
constexpr int kSymbolPoints = 10;

QFont labelFont()
{
    return KitFonts::system(KitFonts::kCaption, QFont::Medium);
}

QString labelText()
{
    return QStringLiteral("Pin to board");
}

} // namespace

PinToBoardButton::PinToBoardButton(ModelContext *context, const QUuid &connectionID,
                                   const QString &sql, const std::optional<ChartSpec> &chartSpec,
                                   const QString &defaultName, const ConnectionTheme &theme,
                                   std::function<void(Board *)> onAdded, QWidget *parent)
    : QAbstractButton(parent),
      m_context(context),
      m_connectionID(connectionID),
      m_sql(sql),
      m_chartSpec(chartSpec),
      m_defaultName(defaultName),
      m_theme(theme),
      m_onAdded(std::move(onAdded)),
      m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("pinToBoardButton"));
    setText(labelText());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(chartSpec ? QStringLiteral("Pin this chart to a board")
                         : QStringLiteral("Pin this result to a board"));
    m_fade->setDuration(kFadeMS);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step lands in m_fillOpacity, which paintEvent reads and from which
    // setHovering starts the next fade.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fillOpacity = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &PinToBoardButton::showPopover);
}

PinToBoardButton::~PinToBoardButton()
{
    // The hook is removed before closing, so that hiding the popup can't write into a
    // half-destroyed button. The hook's own guard wouldn't stop it, as a QPointer is cleared only
    // later, in the base destructors.
    if (m_popup) {
        m_popup->onHide = nullptr;
        m_popup->close();
    }
}

QSize PinToBoardButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    // With a label 70 wide and 14 high, the height is max(14, 10) + 2 * 4 = 22 and the width is 8
    // + 10 + 5 + 70 + 8 = 101.
    const int height = qMax(metrics.height(), kSymbolPoints) + 2 * kPadY;
    return {kPadX + kSymbolPoints + kSpacing + metrics.horizontalAdvance(labelText()) + kPadX,
            height};
}

void PinToBoardButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QRectF bounds(rect());
    const qreal radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, KitColors::withOpacity(KitColors::primary(dark), m_fillOpacity));
    QPainterPath outline;
    // The radius shrinks by the same half pixel as the rectangle, which keeps the outline parallel
    // to the capsule's rounded ends.
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.strokePath(outline, QPen(KitColors::withOpacity(KitColors::primary(dark), 0.08), 1));

    const QRectF symbol(kPadX, (height() - kSymbolPoints) / 2.0, kSymbolPoints, kSymbolPoints);
    KitSymbols::draw(painter, QStringLiteral("square.grid.2x2"), symbol, kSymbolPoints,
                     KitColors::fromRGB(m_theme.swatchRGB));
    painter.setFont(labelFont());
    painter.setPen(KitColors::secondary(dark));
    // 8 + 10 + 5 puts the text at 23, just past the symbol and its gap.
    const int textLeft = kPadX + kSymbolPoints + kSpacing;
    painter.drawText(QRect(textLeft, 0, width() - textLeft, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, labelText());
}

void PinToBoardButton::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void PinToBoardButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void PinToBoardButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_fade->stop();
    // Starting from the opacity drawn now avoids a jump when the pointer turns back midway:
    // leaving at 0.08 fades from 0.08 to 0.06, not from 0.10.
    m_fade->setStartValue(m_fillOpacity);
    m_fade->setEndValue(hovering ? kHoverOpacity : kRestOpacity);
    m_fade->start();
}

ModelContext *PinToBoardButton::context() const
{
    // The QPointer turns null if the store is destroyed, and the search through the parents then
    // takes over. The search runs for each popover, so it follows the button if it is moved to
    // another parent. The result is null when neither way finds a store.
    if (m_context)
        return m_context;
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<WorkspaceView *>(widget))
            return view->modelContext();
    }
    return nullptr;
}

void PinToBoardButton::showPopover()
{
    // A popup still open is left as it is; a second one would overwrite m_popup and leave the
    // first untracked.
    if (m_popup)
        return;
    auto *popup = new KitPopup(this);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<PinToBoardButton> guarded(this);
    auto *popover = new AddToBoardPopover(
        context(), m_connectionID, m_sql, m_chartSpec, m_defaultName,
        [guarded] {
            if (guarded)
                guarded->hidePopover();
        },
        m_onAdded, popup);
    layout->addWidget(popover);
    m_popup = popup;
    // Neither hiding path resets this pointer; it becomes null by itself when the popover is
    // destroyed.
    m_popover = popover;
    // Covers the popup hiding on its own, when hidePopover isn't involved. Without it m_popup
    // could stay set for a hidden popup and block the next click.
    popup->onHide = [guarded] {
        if (guarded)
            guarded->m_popup = nullptr;
    };
    popup->showBelowOwner();
    popover->tileNameField()->setFocus();
}

void PinToBoardButton::hidePopover()
{
    if (KitPopup *popup = m_popup) {
        // Cleared before close(), so isShowingPopover() is already false and a repeated call finds
        // nothing to close. The local pointer keeps the popup reachable for the two steps after
        // this.
        m_popup = nullptr;
        popup->onHide = nullptr;
        popup->close();
    }
}

} // namespace vantorel
