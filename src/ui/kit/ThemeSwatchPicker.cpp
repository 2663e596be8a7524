/*
 * Shows the chosen theme as a swatch, name and chevron, and opens a palette of swatches on click.
 * setShowing builds a new popup at each opening and wires every cell's click to pick, which stores
 * the id, signals it and closes the palette. m_showing follows the popup both ways: setShowing
 * closes it, and the onHide callback reports a hide that began elsewhere. The picker stores just
 * the theme's id and looks up name and colour when it measures or paints.
 */
#include "ThemeSwatchPicker.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "KitSymbols.h"
#include "core/kit/ConnectionTheme.h"
#include "ui/kit/KitFonts.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>

namespace vantorel {

namespace {
constexpr int kDot = 16;
constexpr int kSpacing = 8;
constexpr int kChevron = 10;
constexpr int kGridGap = 14;
constexpr int kColumnWidth = 34;
constexpr int kPadding = 16;

void drawSwatch(QPainter &painter, const QRectF &circle, const ConnectionTheme &theme)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(KitColors::fromRGB(theme.swatchRGB));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(KitColors::withOpacity(Qt::white, 0.6), 1));
    // Inset by half the 1-wide pen, so the pale rim lies on the swatch's edge and not outside it.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}
} // namespace

ThemeSwatchPicker::ThemeSwatchPicker(const QString &selection, QWidget *parent)
    : QAbstractButton(parent), m_selection(selection)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { setShowing(!m_showing); });
}

ThemeSwatchPicker::~ThemeSwatchPicker()
{
    // The callback holds a plain pointer to this picker, so it must not run once destruction has
    // begun. The QPointer is null if the popup has already gone.
    if (m_popup)
        m_popup->onHide = nullptr;
}

void ThemeSwatchPicker::setSelection(const QString &selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    updateGeometry();
    update();
    emit selectionChanged(selection);
}

QSize ThemeSwatchPicker::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QString name = ConnectionTheme::lookup(m_selection).name;
    // Must match the layout in paintEvent: 16 + 8 + name + 8 + 10, so 42 plus the name's width.
    return QSize(qCeil(kDot + kSpacing + metrics.horizontalAdvance(name) + kSpacing + kChevron),
                 qMax(kDot, qCeil(metrics.height())));
}

void ThemeSwatchPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    const ConnectionTheme theme = ConnectionTheme::lookup(m_selection);
    if (isDown())
        painter.setOpacity(0.7);
    const QRectF bounds = QRectF(rect());
    const QRectF dot(0, bounds.center().y() - kDot / 2.0, kDot, kDot);
    drawSwatch(painter, dot, theme);
    const QFontMetricsF metrics(font());
    const QRectF text(dot.right() + kSpacing, 0, metrics.horizontalAdvance(theme.name),
                      bounds.height());
    painter.setFont(font());
    painter.setPen(KitColors::primary(dark));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, theme.name);
    const QRectF chevron(text.right() + kSpacing, bounds.center().y() - kChevron / 2.0, kChevron,
                         kChevron);
    KitSymbols::draw(painter, QStringLiteral("chevron.up.chevron.down"), chevron,
                     qRound(KitFonts::kCaption2), KitColors::secondary(dark));
}

void ThemeSwatchPicker::setShowing(bool showing)
{
    if (m_showing == showing)
        return;
    m_showing = showing;
    if (showing) {
        auto *popup = new KitPopup(this);
        m_popup = popup;
        auto *grid = new QGridLayout(popup);
        // The ring reaches 3 beyond each swatch, so cells are 36 wide with the gap narrowed
        // to keep the columns' 34 + 14 pitch.
        const int cell = ThemeSwatchCell::kSwatch + 2 * ThemeSwatchCell::kRingInset;
        // With a 36 cell and a 34 column the overhang is 1, giving side margins of 15, top and
        // bottom margins of 13, and gaps of 12 across and 8 down. Rows then sit 36 + 8 = 44 apart,
        // a 30 swatch plus the 14 gap.
        const int overhang = (cell - kColumnWidth) / 2;
        grid->setContentsMargins(kPadding - overhang, kPadding - ThemeSwatchCell::kRingInset,
                                 kPadding - overhang, kPadding - ThemeSwatchCell::kRingInset);
        grid->setHorizontalSpacing(kGridGap - 2 * overhang);
        grid->setVerticalSpacing(kGridGap - 2 * ThemeSwatchCell::kRingInset);
        const auto &themes = ConnectionTheme::all();
        for (qsizetype i = 0; i < themes.size(); ++i) {
            // The ring is fixed when the cell is built, which works because each opening makes new
            // cells. The test uses the stored id, so an unknown one rings no cell although the
            // closed picker shows the default.
            auto *swatch = new ThemeSwatchCell(themes[i].id, themes[i].id == m_selection, popup);
            const QString id = themes[i].id;
            connect(swatch, &QAbstractButton::clicked, this, [this, id] { pick(id); });
            // Fills row by row: with four columns, index 5 lands in row 1, column 1.
            grid->addWidget(swatch, int(i / kColumns), int(i % kColumns), Qt::AlignCenter);
        }
        // Resets m_showing after a hide that setShowing did not start; otherwise the next click
        // would ask to close a palette already gone, and nothing would open.
        popup->onHide = [this] {
            if (m_showing) {
                m_showing = false;
                emit showingChanged(false);
            }
        };
        popup->showBelowOwner();
    } else if (m_popup) {
        // Dropping the callback leaves the emit below as the one report of this close.
        m_popup->onHide = nullptr;
        m_popup->close();
    }
    emit showingChanged(showing);
}

// setSelection stays silent for an unchanged id, so that case signals directly. Either way a pick
// emits selectionChanged once, before the palette closes.
void ThemeSwatchPicker::pick(const QString &id)
{
    if (m_selection == id) {
        emit selectionChanged(id);
    } else {
        setSelection(id);
    }
    setShowing(false);
}

QList<ThemeSwatchCell *> ThemeSwatchPicker::cells() const
{
    if (!m_popup)
        return {};
    return m_popup->findChildren<ThemeSwatchCell *>();
}

ThemeSwatchCell::ThemeSwatchCell(const QString &themeID, bool ringed, QWidget *parent)
    : QAbstractButton(parent), m_themeID(themeID), m_ringed(ringed)
{
    const ConnectionTheme theme = ConnectionTheme::lookup(themeID);
    setToolTip(theme.name);
    setAccessibleName(theme.name);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
}

QSize ThemeSwatchCell::sizeHint() const
{
    const int side = kSwatch + 2 * kRingInset;
    return QSize(side, side);
}

void ThemeSwatchCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    const QRectF swatch = outer.adjusted(kRingInset, kRingInset, -kRingInset, -kRingInset);
    drawSwatch(painter, swatch, ConnectionTheme::lookup(m_themeID));
    if (ringWidth() > 0) {
        const qreal w = ringWidth();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(KitColors::accent(KitColors::isDark(this)), w));
        // The 2.5 ring runs along the cell's outer edge within the inset of 3, leaving a gap of
        // 0.5 round the swatch.
        painter.drawEllipse(outer.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
}

} // namespace vantorel
