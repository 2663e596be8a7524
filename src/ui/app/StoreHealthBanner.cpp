/*
 * Turns the shared store status into a message strip and animates it in and out of its window.
 * Status signals and palette changes lead to refresh(), which rewrites the icon, texts and colours
 * and then hands the answer of shouldShow() to transitionTo(). That runs a single animation whose
 * values go through applyPresence(), where fade, top margin and height cap are set together.
 * m_target is where the banner is heading and m_presence how far in it is now, so a change of
 * direction midway continues from the current position.
 */
#include "StoreHealthBanner.h"

#include "StorageCommands.h"
#include "core/store/StoreStatus.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {
constexpr int kPaddingTop = 10;
} // namespace

StoreHealthBanner::StoreHealthBanner(StoreStatus &status, QWidget *parent)
    : QWidget(parent), m_status(&status)
{
    setObjectName(QStringLiteral("StoreHealthBanner"));
    auto *row = new QHBoxLayout(this);
    m_row = row;
    row->setContentsMargins(14, kPaddingTop, 14, 10);
    row->setSpacing(12);

    m_icon = new QLabel(this);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new QLabel(this);
    m_title->setFont(KitFonts::system(12, QFont::DemiBold));
    m_detail = new QLabel(this);
    m_detail->setFont(KitFonts::system(KitFonts::kCaption));
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_copy = new QPushButton(QStringLiteral("Copy details"), this);
    m_reveal = new QPushButton(QStringLiteral("Reveal"), this);
    m_dismiss = new QToolButton(this);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setToolTip(QStringLiteral("Dismiss until the next launch"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    for (QPushButton *button : {m_copy, m_reveal}) {
        button->setFont(KitFonts::system(11));
        buttons->addWidget(button);
    }
    buttons->addWidget(m_dismiss);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);

    connect(m_copy, &QPushButton::clicked, this, [] { StorageCommands::copyStorageDiagnostics(); });
    connect(m_reveal, &QPushButton::clicked, this, [] { StorageCommands::revealStore(); });
    connect(m_dismiss, &QToolButton::clicked, this, &StoreHealthBanner::dismiss);
    connect(&status, &StoreStatus::healthChanged, this, &StoreHealthBanner::refresh);
    connect(&status, &StoreStatus::bannerDismissedChanged, this, &StoreHealthBanner::refresh);

    m_fade = new QGraphicsOpacityEffect(this);
    // The effect is on only while a transition runs. At rest the banner paints directly instead of
    // through the effect's offscreen pixmap.
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    m_transition.setDuration(kTransitionMs);
    m_transition.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyPresence(value.toDouble()); });
    // finished comes when the animation reaches its end, not from the stop() in transitionTo(), so
    // a removal that is reversed halfway never gets to hide the banner.
    connect(&m_transition, &QVariantAnimation::finished, this, [this] {
        applyPresence(m_target ? 1.0 : 0.0);
        if (!m_target)
            setVisible(false);
    });
    // The first state is taken as it is, without a transition.
    m_target = shouldShow();
    // Must be set before refresh() below: with m_target already equal to shouldShow(), its call to
    // transitionTo() returns at once and nothing animates.
    m_presence = m_target ? 1.0 : 0.0;
    setVisible(m_target);
    refresh();
}

double StoreHealthBanner::opacity() const
{
    // A disabled effect keeps the last opacity it was given but does not draw with it, so the
    // banner then counts as fully opaque.
    return m_fade->isEnabled() ? m_fade->opacity() : 1.0;
}

void StoreHealthBanner::transitionTo(bool shown)
{
    // refresh() comes here on each status or palette change, most of which leave the visibility
    // alone. Without this return they would restart a transition already under way.
    if (shown == m_target)
        return;
    m_target = shown;
    m_transition.stop();
    if (shown) {
        // Measured at rest, before the slide moves the content.
        m_row->setContentsMargins(14, kPaddingTop, 14, 10);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setVisible(true);
    }
    // The height to slide through, taken after refresh() has set the new texts. It is at least 1,
    // so an empty size hint still leaves a distance to travel.
    m_travel = qMax(1, sizeHint().height());
    // Starting from the present value avoids a jump. A banner dismissed when it is 0.6 in goes
    // from 0.6 to 0, still over the full duration.
    m_transition.setStartValue(m_presence);
    m_transition.setEndValue(shown ? 1.0 : 0.0);
    // The travel may have just changed, so the margin and height cap are worked out again before
    // the first animation step.
    applyPresence(m_presence);
    m_transition.start();
}

void StoreHealthBanner::applyPresence(double presence)
{
    m_presence = presence;
    const bool atRest = presence >= 1.0;
    m_fade->setEnabled(!atRest);
    m_fade->setOpacity(presence);
    // Sliding from the top edge: the content sits above its place by what is not yet in, and
    // the banner takes only the height that is in.
    const int hidden = atRest ? 0 : qRound((1.0 - presence) * m_travel);
    // With a travel of 60 and a presence of 0.25, hidden is 45: the top margin is set to 10 - 45 =
    // -35 and the height is capped at 15. At a presence of 1 the cap is lifted, so the detail text
    // can wrap to more lines when the window narrows.
    m_row->setContentsMargins(14, kPaddingTop - hidden, 14, 10);
    setMaximumHeight(atRest ? QWIDGETSIZE_MAX : m_travel - hidden);
}

bool StoreHealthBanner::shouldShow() const
{
    return m_status && m_status->health().needsAttention() && !m_status->bannerDismissed();
}

QString StoreHealthBanner::titleText() const
{
    return m_status ? m_status->health().title() : QString();
}

QString StoreHealthBanner::detailText() const
{
    return m_status ? m_status->health().detail() : QString();
}

QString StoreHealthBanner::iconName() const
{
    const bool degraded = m_status && m_status->health().runsInMemory();
    return degraded ? QStringLiteral("exclamationmark.triangle.fill")
                    : QStringLiteral("info.circle.fill");
}

void StoreHealthBanner::dismiss()
{
    // Only the flag is set here. The banner goes away when bannerDismissedChanged brings it back
    // through refresh().
    if (m_status)
        m_status->setBannerDismissed(true);
}

void StoreHealthBanner::refresh()
{
    const bool dark = KitColors::isDark(this);
    // The colour follows from the icon's name, so renaming the symbol in iconName() means changing
    // this prefix too.
    const bool degraded = iconName().startsWith(QLatin1String("exclamationmark"));
    const QColor iconColor = degraded ? KitColors::systemOrange(dark) : KitColors::secondary(dark);
    const qreal dpr = devicePixelRatioF();
    m_icon->setPixmap(KitSymbols::tinted(iconName(), 20, iconColor, dpr));
    // Texts are set before transitionTo() at the end, because the slide distance is measured from
    // the size they need.
    m_title->setText(titleText());
    KitText::setPlainText(m_detail, detailText());
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::WindowText, KitColors::secondary(dark));
    // Changing the label's own palette sends the change event to the label, not to the banner, so
    // changeEvent() does not call refresh() again.
    m_detail->setPalette(detailPalette);
    m_dismiss->setIcon(
        KitSymbols::tinted(QStringLiteral("xmark"), 12, KitColors::secondary(dark), dpr));
    transitionTo(shouldShow());
}

void StoreHealthBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = KitColors::isDark(this);
    // A translucent bar over the backdrop, with a divider along its bottom edge.
    painter.fillRect(rect(), dark ? QColor(40, 40, 44, 215) : QColor(246, 246, 248, 220));
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     KitColors::withOpacity(KitColors::secondary(dark), 0.35));
}

void StoreHealthBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace vantorel
