#include "StoreHealthBanner.h"

#include "StorageCommands.h"
#include "core/store/StoreStatus.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

StoreHealthBanner::StoreHealthBanner(StoreStatus &status, QWidget *parent)
    : QWidget(parent), m_status(&status)
{
    setObjectName(QStringLiteral("StoreHealthBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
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
    refresh();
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
    if (m_status)
        m_status->setBannerDismissed(true);
}

void StoreHealthBanner::refresh()
{
    const bool dark = KitColors::isDark(this);
    const bool degraded = iconName().startsWith(QLatin1String("exclamationmark"));
    const QColor iconColor = degraded ? KitColors::systemOrange(dark) : KitColors::secondary(dark);
    const qreal dpr = devicePixelRatioF();
    m_icon->setPixmap(KitSymbols::tinted(iconName(), 20, iconColor, dpr));
    m_title->setText(titleText());
    m_detail->setText(detailText());
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::WindowText, KitColors::secondary(dark));
    m_detail->setPalette(detailPalette);
    m_dismiss->setIcon(
        KitSymbols::tinted(QStringLiteral("xmark"), 12, KitColors::secondary(dark), dpr));
    setVisible(shouldShow());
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
