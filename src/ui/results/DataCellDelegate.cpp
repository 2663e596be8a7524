#include "DataCellDelegate.h"

#include "DataNSTableView.h"
#include "DataTableView.h"
#include "RowStoreTableModel.h"

#include "core/results/GridCellRules.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vantorel {

namespace {

// Halves away from zero, as the cell layout rounds its vertical centring.
int roundedHalf(double value)
{
    return int(std::round(value));
}

// The widest advance among printable ASCII characters in a font, learnt once per font: the
// grid draws two fonts, the cell font and its italic for NULL. Fonts are told apart by what
// they ask for, as the style option makes a new one for every cell.
qreal widestAsciiAdvance(const QFont &font)
{
    thread_local std::vector<std::pair<QFont, qreal>> known;
    for (const auto &[seen, widest] : known) {
        if (seen == font)
            return widest;
    }
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
    if (known.size() >= 8)
        known.clear();
    known.emplace_back(font, widest);
    return widest;
}

// Whether text surely shows whole in width, with a pixel to spare: printable ASCII, which every
// font draws with its own glyphs, each no wider than the widest of them. Laying a text out only
// to learn that it needs no eliding costs as much as drawing it, and most cells fit.
bool surelyFits(const QString &text, const QFont &font, int width)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f;
    });
    return ascii && qreal(text.size()) * widestAsciiAdvance(font) <= qreal(width - 1);
}

const ColumnInfo *columnOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const RowStoreTableModel *>(index.model());
    if (!model || index.column() < 0 || index.column() >= model->columns().size())
        return nullptr;
    return &model->columns().at(index.column());
}

} // namespace

DataCellDelegate::DataCellDelegate(DataTableView *grid, QObject *parent)
    : QStyledItemDelegate(parent), m_grid(grid)
{ }

bool DataCellDelegate::showsArrow(const QModelIndex &index) const
{
    const ColumnInfo *column = columnOf(index);
    return column && column->fkTarget && !index.data(RowStoreTableModel::IsNullRole).toBool();
}

QRect DataCellDelegate::labelRect(const QRect &cell, const QModelIndex &index) const
{
    const int room = showsArrow(index) ? kArrowRoom : kLabelInset;
    return QRect(cell.left() + kLabelInset, cell.top(),
                 std::max(0, cell.width() - kLabelInset - room), cell.height());
}

QRect DataCellDelegate::arrowRect(const QRect &cell, const QModelIndex &index) const
{
    if (!showsArrow(index))
        return {};
    return QRect(cell.left() + cell.width() - 22,
                 cell.top() + roundedHalf((cell.height() - kArrowSize) / 2.0), kArrowSize,
                 kArrowSize);
}

void DataCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    painter->save();
    drawCell(*painter, option, index, styledLabel(option, index), nullptr);
    painter->restore();
}

void DataCellDelegate::paintCell(QPainter &painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index, CellPaintState &state) const
{
    const auto *model = qobject_cast<const RowStoreTableModel *>(index.model());
    if (!model || !index.isValid() || index.column() >= model->columns().size()) {
        paint(&painter, option, index);
        return;
    }
    // What initStyleOption would read from the same roles, from one look at the value.
    const RowStoreTableModel::CellLook look = model->cellLook(index);
    const ResolvedFont font = resolvedFont(look.font, option.font);
    drawCell(painter, option, index,
             Label {look.text, font.font, font.height, look.alignment, look.foreground}, &state);
}

DataCellDelegate::Label DataCellDelegate::styledLabel(const QStyleOptionViewItem &option,
                                                      const QModelIndex &index) const
{
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    Label label {styled.text, styled.font, styled.fontMetrics.height(), styled.displayAlignment,
                 std::nullopt};
    if (const QVariant foreground = index.data(Qt::ForegroundRole); foreground.isValid())
        label.foreground = foreground.value<QColor>();
    return label;
}

// The model's font resolved against the view's, as the style option resolves it, made once
// per pair: the grid draws two (values and NULL).
DataCellDelegate::ResolvedFont DataCellDelegate::resolvedFont(const QFont &cell,
                                                              const QFont &view) const
{
    for (const ResolvedFont &known : m_fonts) {
        if (known.cell == cell && known.cell.resolveMask() == cell.resolveMask()
            && known.view == view && known.view.resolveMask() == view.resolveMask())
            return known;
    }
    if (m_fonts.size() >= 8)
        m_fonts.clear();
    const QFont font = cell.resolve(view);
    m_fonts.push_back(ResolvedFont {cell, view, font, QFontMetrics(font).height()});
    return m_fonts.back();
}

void DataCellDelegate::drawCell(QPainter &painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index, const Label &label,
                                CellPaintState *state) const
{
    const bool dark = KitColors::isDark(option.palette);
    if (index.data(RowStoreTableModel::IsPendingEditRole).toBool())
        painter.fillRect(option.rect,
                         KitColors::withOpacity(KitColors::systemBlue(dark), kPendingEditAlpha));

    const QRect text = labelRect(option.rect, index);
    // The label is one line, centred vertically on its own height.
    const QRect line(text.left(),
                     option.rect.top() + roundedHalf((option.rect.height() - label.height) / 2.0),
                     text.width(), label.height);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QColor colour = selected ? option.palette.color(QPalette::HighlightedText)
                             : option.palette.color(QPalette::Text);
    if (label.foreground && !selected)
        colour = *label.foreground;
    CellPaintState unkept;
    CellPaintState &kept = state ? *state : unkept;
    if (kept.font != label.font) {
        painter.setFont(label.font);
        kept.font = label.font;
    }
    if (kept.pen != colour) {
        painter.setPen(colour);
        kept.pen = colour;
    }
    const QString shown = shownLabel(cellLabelText(label.text), label.font, line.width());
    const int flags = int(label.alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    if (!state || !m_layouts.draw(painter, line, flags, shown))
        painter.drawText(line, flags, shown);
    if (const QRect arrow = arrowRect(option.rect, index); !arrow.isEmpty())
        KitSymbols::draw(painter, QStringLiteral("arrow.right.circle"), arrow, 14,
                         KitColors::secondary(dark));
}

QString DataCellDelegate::shownLabel(const QString &text, const QFont &font, int width)
{
    if (surelyFits(text, font, width))
        return text;
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

// Events come with the whole section; the cell drawn lies within it less the spacing.
QRect DataCellDelegate::cellRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_grid)
        return option.rect;
    return m_grid->tableView()->cellRect(index);
}

bool DataCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QRect arrow = arrowRect(cellRect(option, index), index);
        if (mouse->button() == Qt::LeftButton && arrow.contains(mouse->position().toPoint())) {
            if (m_grid) {
                const auto onFKNavigate = m_grid->inputs().onFKNavigate;
                onFKNavigate(index.column(), index.row());
            }
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool DataCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip
        && arrowRect(cellRect(option, index), index).contains(event->pos())) {
        const QString value = index.data(RowStoreTableModel::ValueRole).toString();
        QToolTip::showText(
            event->globalPos(),
            KitText::toolTip(foreignKeyArrowToolTip(*columnOf(index)->fkTarget, value)), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace vantorel
