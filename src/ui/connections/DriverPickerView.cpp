/*
 * Builds the engine cards in a grid with the shortcut buttons below, and paints each card by hand.
 * A click runs the card's own action, which calls the view's select callback with that card's
 * engine. Pointer events only change a card's hover state and start a fade; the paint code reads
 * the fade's value on every step. The import entry is made in the constructor and made again
 * whenever the view is shown, so it follows what the importer reports at that moment.
 */
#include "DriverPickerView.h"

#include "FormLabels.h"
#include "core/kit/ConnectionTheme.h"
#include "core/onboarding/TablePlusBulkImporter.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitImportButton.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QtMath>

namespace vantorel {

namespace {
constexpr qreal kCardRadius = 16;
constexpr int kCardMinHeight = 140;

// These paths resolve only after the resources are registered, which the picker's constructor does
// before it makes a card.
QString imagePath(const QString &resource)
{
    return QStringLiteral(":/connections/images/%1.svg").arg(resource);
}

// A hairline of the divider row.
class Hairline : public QWidget
{
public:
    Hairline()
    {
        // One pixel high but free to grow sideways, so the two lines share the width the words
        // between them leave over.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(),
                         KitColors::withOpacity(KitColors::primary(KitColors::isDark(this)), 0.1));
    }
};
} // namespace

// Any of the callbacks may be empty. Without onDemo the sample button is not made at all, while an
// empty onSelect or onTablePlus leaves the control in place and its click does nothing.
DriverPickerView::DriverPickerView(const QString &title, const QString &subtitle,
                                   std::function<void(DatabaseEngine)> onSelect,
                                   std::function<void()> onDemo, std::function<void()> onTablePlus,
                                   const QList<DatabaseEngine> &engines, QWidget *parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)), m_onTablePlus(std::move(onTablePlus))
{
    FormLabels::registerResources();
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(52, 28, 52, 28);
    // The inner column stops growing at 760 and stays vertically centred in whatever height the
    // view gets.
    auto *columnWidget = new QWidget;
    columnWidget->setMaximumWidth(760);
    outer->addWidget(columnWidget, 1, Qt::AlignVCenter);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(FormLabels::text(title, KitFonts::system(28, QFont::Light), false, true));
    heading->addWidget(FormLabels::text(subtitle, KitFonts::system(KitFonts::kTitle3), true, true));
    column->addLayout(heading);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(14);
    m_grid->setVerticalSpacing(14);
    // Equal stretch is set on all the columns, even ones that receive no card, so a short list of
    // engines does not widen its cards.
    for (int c = 0; c < kColumns; ++c)
        m_grid->setColumnStretch(c, 1);
    for (DatabaseEngine engine : engines) {
        // The engine is captured by value because the callback outlives this loop.
        auto *card = new DriverCard(engine, [this, engine] {
            if (m_onSelect)
                m_onSelect(engine);
        });
        // Taken before the card is appended, so it is the new card's own position: with four
        // columns the sixth card has index 5 and lands in row 1, column 1.
        const int index = int(m_cards.size());
        m_grid->addWidget(card, index / kColumns, index % kColumns);
        m_cards.append(card);
    }
    column->addLayout(m_grid);

    m_shortcuts = new QVBoxLayout;
    m_shortcuts->setSpacing(10);
    auto *divider = new QHBoxLayout;
    divider->setContentsMargins(0, 2, 0, 2);
    divider->setSpacing(10);
    divider->addWidget(new Hairline, 1, Qt::AlignVCenter);
    divider->addWidget(FormLabels::text(QStringLiteral("or start from"),
                                        KitFonts::system(KitFonts::kCaption), true, false));
    divider->addWidget(new Hairline, 1, Qt::AlignVCenter);
    m_shortcuts->addLayout(divider);
    if (onDemo) {
        m_demo = new KitImportButton(QStringLiteral("Try a sample database"),
                                     QStringLiteral("sparkles"));
        connect(m_demo, &QAbstractButton::clicked, this, [onDemo] { onDemo(); });
        m_shortcuts->addWidget(m_demo);
    }
    column->addLayout(m_shortcuts);
    // Comes last because the entry is appended to m_shortcuts, which has to exist and already hold
    // the divider and the sample button.
    rebuildTablePlusEntry();
}

// The count is read before the rebuild because the entry's title is made from it. Until the first
// show m_pgCount is unset and the title is made without a number.
void DriverPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_pgCount = TablePlusBulkImporter::localConnectionCount();
    rebuildTablePlusEntry();
}

void DriverPickerView::rebuildTablePlusEntry()
{
    // Deleting the button also takes it out of the layout and clears the QPointer, so
    // tablePlusButton() is null if the next check returns early. On the first call the pointer is
    // null and this does nothing.
    delete m_tablePlus;
    if (!TablePlusBulkImporter::isTablePlusInstalled())
        return;
    m_tablePlus = new KitImportButton(DriverCardContent::tablePlusTitle(m_pgCount),
                                      QStringLiteral("square.stack.3d.up.fill"),
                                      imagePath(QStringLiteral("import-tableplus")));
    connect(m_tablePlus, &QAbstractButton::clicked, this, [this] {
        if (m_onTablePlus)
            m_onTablePlus();
    });
    m_shortcuts->addWidget(m_tablePlus);
}

DriverCard::DriverCard(DatabaseEngine engine, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_engine(engine), m_content(DriverCardContent::of(engine))
{
    setCursor(m_content.clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A disabled button emits no clicks, so a card that is not clickable never reaches its action.
    setEnabled(m_content.clickable);
    setAccessibleName(m_content.name);
    // Minimum makes the hinted height the least the card gets; it can still grow with its row.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_fade.setDuration(150);
    m_fade.setEasingCurve(QEasingCurve::OutCubic);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        if (m_content.clickable && action)
            action();
    });
}

// This is the resting or hovered end value, not the one in mid-fade. The paint code repeats both
// numbers to blend between them, so they have to change together.
double DriverCard::backgroundOpacity() const
{
    return m_hovering && m_content.clickable ? 0.55 : 0.28;
}

double DriverCard::borderOpacity() const
{
    return m_hovering && m_content.clickable ? 1.0 : 0.0;
}

QSize DriverCard::sizeHint() const
{
    // Room for a name and a subtitle of two lines each.
    const qreal name = QFontMetricsF(KitFonts::system(13, QFont::DemiBold)).height();
    const qreal caption = QFontMetricsF(KitFonts::system(KitFonts::kCaption)).height();
    // Mirrors the vertical steps of paintEvent: top inset, icon band, gap, name, gap, subtitle,
    // bottom inset. With line heights of 16 and 13 this is 96 + 32 + 26 = 154, which wins over the
    // minimum of 140.
    const int content = qCeil(18 + 40 + 10 + 2 * name + 10 + 2 * caption + 18);
    return QSize(160, qMax(kCardMinHeight, content));
}

QSize DriverCard::minimumSizeHint() const
{
    // The 24 is the two side insets of 12, leaving 10 for content. Only the width may shrink; the
    // height stays at the full hint so the text keeps its lines.
    return QSize(10 + 24, sizeHint().height());
}

void DriverCard::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void DriverCard::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void DriverCard::setHovering(bool hovering)
{
    // Repeated events with the same state must not restart the fade.
    if (!m_content.clickable || m_hovering == hovering)
        return;
    m_hovering = hovering;
    // Starting from the stopped state rewinds the animation to the end its direction begins at: 0
    // when entering, 1 when leaving.
    m_fade.stop();
    m_fade.setDirection(hovering ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    m_fade.start();
}

void DriverCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const QRectF bounds = QRectF(rect());
    // While the fade runs, draw between the resting and the hovered look.
    const double t = m_fade.state() == QAbstractAnimation::Running
        ? m_fade.currentValue().toDouble()
        : (borderOpacity() > 0 ? 1 : 0);
    // At rest the alpha is 0.1 * 0.28 = 0.028 and hovered 0.1 * 0.55 = 0.055; halfway, t = 0.5
    // gives 0.0415.
    const double fill = 0.28 + (0.55 - 0.28) * t;
    KitPainting::roundedRect(painter, bounds, kCardRadius,
                             KitColors::withOpacity(KitColors::primary(dark), 0.1 * fill));
    if (t > 0) {
        painter.setOpacity(t);
        QPen pen(QBrush(KitColors::swatchGradient(ConnectionTheme::defaultTheme(), bounds.top(),
                                                  bounds.bottom())),
                 1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by half of the 1.5 pen, so the whole stroke falls inside the widget, with the
        // radius reduced by the same amount to follow the fill's corner.
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), kCardRadius - 0.75,
                                kCardRadius - 0.75);
        // Without this reset the icon and the texts would fade along with the border.
        painter.setOpacity(1);
    }

    const QRectF inner = bounds.adjusted(12, 18, -12, -18);
    const QRectF icon(inner.left(), inner.top(), inner.width(), 40);
    if (!m_content.imageResource.isEmpty()) {
        QSvgRenderer svg(imagePath(m_content.imageResource));
        // Fits the image into 34 of the 40 high band, keeping its proportions. A square image on a
        // wide enough card becomes 34 by 34 and is centred with 3 above and below.
        QSizeF size
            = QSizeF(svg.defaultSize()).scaled(QSizeF(inner.width(), 34), Qt::KeepAspectRatio);
        svg.render(&painter,
                   QRectF(icon.center().x() - size.width() / 2,
                          icon.center().y() - size.height() / 2, size.width(), size.height()));
    } else {
        KitSymbols::draw(painter, m_content.symbol, icon, 30, KitColors::secondary(dark));
    }
    if (!m_content.badge.isEmpty()) {
        const QFont badgeFont = KitFonts::system(9, QFont::DemiBold);
        const QFontMetricsF metrics(badgeFont);
        const QSizeF size(metrics.horizontalAdvance(m_content.badge) + 12, metrics.height() + 4);
        // The badge is centred on the top edge of the icon band. With a text height of 12 it is 16
        // high and starts 10 below the card's top, since the band starts at 18.
        const QRectF badge(icon.right() - size.width(), icon.top() - size.height() / 2,
                           size.width(), size.height());
        KitPainting::roundedRect(painter, badge, size.height() / 2,
                                 KitColors::withOpacity(KitColors::primary(dark), 0.1));
        painter.setFont(badgeFont);
        painter.setPen(KitColors::secondary(dark));
        painter.drawText(badge, Qt::AlignCenter, m_content.badge);
    }
    qreal y = icon.bottom() + 10;
    const QFont nameFont = KitFonts::system(13, QFont::DemiBold);
    painter.setFont(nameFont);
    painter.setPen(m_content.clickable ? KitColors::primary(dark) : KitColors::secondary(dark));
    const QFontMetricsF nameMetrics(nameFont);
    // A long engine name takes a second line rather than being cut.
    const QRectF nameRect
        = nameMetrics.boundingRect(QRectF(inner.left(), y, inner.width(), 2 * nameMetrics.height()),
                                   Qt::AlignHCenter | Qt::TextWordWrap, m_content.name);
    painter.drawText(QRectF(inner.left(), y, inner.width(), nameRect.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, m_content.name);
    // Moves on by the measured height, not by two lines, so the subtitle follows closely. With a
    // line height of 16 it starts at 94 under a one-line name and at 110 under a two-line one.
    y += nameRect.height() + 10;
    const QFont subtitleFont = KitFonts::system(KitFonts::kCaption);
    painter.setFont(subtitleFont);
    painter.setPen(KitColors::secondary(dark));
    painter.drawText(
        QRectF(inner.left(), y, inner.width(), QFontMetricsF(subtitleFont).height() * 2),
        Qt::AlignHCenter | Qt::TextWordWrap, m_content.subtitle);
}

} // namespace vantorel
