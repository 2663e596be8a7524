/*
 * Draws a button whose icon and title are centred together as one group on a rounded, faintly
 * bordered body. The size hints, the shortening of the title and the painting share one font and
 * the same paddings, so the measured width matches what is drawn. Clicks, pressed state and focus
 * come from QAbstractButton.
 */
#include "KitImportButton.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "KitPainting.h"
#include "KitSymbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace vantorel {

namespace {
constexpr int kPaddingH = 12;
constexpr int kPaddingV = 9;
constexpr int kIconSide = 16;
constexpr int kSpacing = 8;
constexpr double kTitlePoints = 13;
// KitFonts converts the size for the screen: 13 becomes 13 × 72 / 96 = 9.75 typographic points.
QFont titleFont()
{
    return KitFonts::system(kTitlePoints, QFont::Medium);
}
} // namespace

KitImportButton::KitImportButton(const QString &title, const QString &icon,
                                 const std::optional<QString> &assetIcon, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_icon(icon), m_assetIcon(assetIcon)
{
    if (m_assetIcon)
        m_asset = QPixmap(*m_assetIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Holds the full title, as the painted one may be shortened.
    setAccessibleName(title);
}

// Depends on whether an asset was named, not on whether it loaded: an asset that fails to load
// leaves the icon's place blank and the symbol is not drawn.
bool KitImportButton::drawsAssetIcon() const
{
    return m_assetIcon.has_value();
}

QSize KitImportButton::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    const qreal height = qMax<qreal>(kIconSide, metrics.height());
    // Fractions are rounded up so the title is not cut at its natural size: a title 70.2 wide
    // gives 94.2, so 95, plus 24 of padding, 119 in all.
    return QSize(qCeil(kIconSide + kSpacing + metrics.horizontalAdvance(m_title)) + 2 * kPaddingH,
                 qCeil(height) + 2 * kPaddingV);
}

// The width is 16 + 8 + 24 of padding + 24 left for the title, 72 in all.
QSize KitImportButton::minimumSizeHint() const
{
    // Narrow enough to truncate the title rather than push the layout.
    return QSize(kIconSide + kSpacing + 2 * kPaddingH + 24, sizeHint().height());
}

QRectF KitImportButton::contentRect() const
{
    return QRectF(rect()).adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
}

QString KitImportButton::shownTitle() const
{
    const QFontMetricsF metrics(titleFont());
    // What the icon and the gap leave over: a button 72 wide has 48 inside the padding and 24 for
    // the title. The floor of 0 covers buttons squeezed below that.
    const qreal room = qMax<qreal>(0, contentRect().width() - kIconSide - kSpacing);
    return metrics.elidedText(m_title, Qt::ElideRight, room, Qt::TextSingleLine);
}

void KitImportButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool dark = KitColors::isDark(this);
    const QColor primary = KitColors::primary(dark);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF bounds = QRectF(rect());
    KitPainting::roundedRect(painter, bounds, 10, KitColors::withOpacity(primary, 0.04),
                             KitColors::withOpacity(KitColors::accent(dark), 0.25), 1);
    // Comes after the body is painted, so pressing dims only the icon, the title and the focus
    // border.
    if (isDown())
        painter.setOpacity(painter.opacity() * 0.7); // the plain style's pressed dimming

    const QFontMetricsF metrics(titleFont());
    const QString title = shownTitle();
    // Measures the shortened title, so the group never starts left of the padding merely because
    // the full title is long. In a button 200 wide with a title of 70 the group is 94 wide: the
    // icon starts at 100 - 47 = 53 and the text at 77.
    const qreal width = kIconSide + kSpacing + metrics.horizontalAdvance(title);
    const QRectF content = contentRect();
    const qreal x = content.center().x() - width / 2;
    const QRectF iconBox(x, content.center().y() - kIconSide / 2.0, kIconSide, kIconSide);
    if (drawsAssetIcon()) {
        if (!m_asset.isNull()) {
            // Fits the image without distorting it: a 32 by 16 pixmap becomes 16 by 8, centred
            // with 4 free above and below.
            const QSizeF fitted
                = QSizeF(m_asset.size()).scaled(iconBox.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(0, 0), fitted);
            target.moveCenter(iconBox.center());
            painter.drawPixmap(target, m_asset, QRectF(m_asset.rect()));
        }
    } else {
        KitSymbols::draw(painter, m_icon, iconBox, 13, primary);
    }
    painter.setFont(titleFont());
    painter.setPen(primary);
    const QRectF textBox(iconBox.right() + kSpacing, content.top(),
                         content.right() - iconBox.right() - kSpacing, content.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    // Drawn last so that it lies over the faint border of the body, which has the same corner
    // radius.
    if (hasFocus())
        KitPainting::innerBorder(painter, bounds, 10,
                                 KitColors::withOpacity(KitColors::accent(dark), 0.6), 2);
}

} // namespace vantorel
