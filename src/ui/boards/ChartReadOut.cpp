/*
 * Shows a title over a two-column grid of labels and paints the rounded bubble behind them. New
 * content comes in through setContent, which rebuilds the labels when the rows differ, and restyle
 * then colours them for the light or dark theme. The cell list alternates name and value, an order
 * both methods depend on.
 */
#include "ChartReadOut.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QLabel *plainLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The desktop's sans faces draw digits at one width already, so values line up.
QFont valueFont()
{
    return KitFonts::system(KitFonts::kCaption2, QFont::DemiBold);
}

} // namespace

ChartReadOut::ChartReadOut(QWidget *parent)
    : QWidget(parent),
      m_title(plainLabel(KitFonts::system(KitFonts::kCaption2, QFont::DemiBold), this)),
      m_grid(new QGridLayout)
{
    setObjectName(QStringLiteral("chartReadOut"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(8, 6, 8, 6);
    stack->setSpacing(3);
    // Holds the widget at the layout's size hint, so the bubble grows and shrinks with its text.
    stack->setSizeConstraint(QLayout::SetFixedSize);
    stack->addWidget(m_title);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(3);
    stack->addLayout(m_grid);
    restyle();
}

void ChartReadOut::setContent(const QString &title, const Rows &rows)
{
    m_title->setText(title);
    // The title is already set, so it can change while equal rows keep their labels.
    if (rows == m_rows)
        return;
    for (QLabel *cell : std::as_const(m_cells)) {
        m_grid->removeWidget(cell);
        // Unparenting hides the old label at once; deleteLater frees it only later, from the event
        // loop.
        cell->setParent(nullptr);
        cell->deleteLater();
    }
    m_cells.clear();
    m_rows = rows;
    for (int i = 0; i < rows.size(); ++i) {
        QLabel *name = plainLabel(KitFonts::system(KitFonts::kCaption2), this);
        QLabel *value = plainLabel(valueFont(), this);
        name->setText(rows.at(i).first);
        value->setText(rows.at(i).second);
        m_grid->addWidget(name, i, 0);
        m_grid->addWidget(value, i, 1);
        // Row i takes positions 2i and 2i + 1, so row 1 holds 2 and 3; restyle tells names from
        // values by parity.
        m_cells << name << value;
    }
    restyle();
}

QString ChartReadOut::title() const
{
    return m_title->text();
}

void ChartReadOut::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    // Leaves room for the outline and shadow: in a 100 by 40 widget the box spans (1, 0) to (99,
    // 38) and the shadow ends at 39.
    const QRectF box = QRectF(rect()).adjusted(1, 0, -1, -2);
    // A soft shadow a point below, then the bubble and its hairline.
    QPainterPath shadow;
    shadow.addRoundedRect(box.translated(0, 1), 7, 7);
    painter.fillPath(shadow, QColor(0, 0, 0, 40));
    QPainterPath bubble;
    bubble.addRoundedRect(box, 7, 7);
    painter.fillPath(bubble, dark ? QColor(44, 44, 46, 242) : QColor(250, 250, 250, 242));
    painter.setPen(QPen(KitColors::withOpacity(KitColors::secondary(dark), 0.25), 0.5));
    painter.drawPath(bubble);
}

void ChartReadOut::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours are written into style sheet strings, so a new palette needs them built again.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ChartReadOut::restyle()
{
    const bool dark = KitColors::isDark(this);
    // HexArgb keeps the colour's alpha, which plain name() drops.
    const QString secondary
        = QStringLiteral("color: %1").arg(KitColors::secondary(dark).name(QColor::HexArgb));
    m_title->setStyleSheet(secondary);
    for (int i = 0; i < m_cells.size(); ++i) {
        m_cells.at(i)->setStyleSheet(
            i % 2 == 0 ? secondary
                       : QStringLiteral("color: %1").arg(KitColors::primary(dark).name()));
    }
}

} // namespace vantorel
