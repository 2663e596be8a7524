#pragma once

#include "CellLabelLayouts.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

namespace vantorel {

class DataTableView;

// The font and pen the delegate last gave a painter during one paint of the grid, so that
// cells alike change neither: a font set anew costs a font engine lookup at the next text.
struct CellPaintState
{
    std::optional<QFont> font;
    std::optional<QColor> pen;
};

// Draws the data grid's cells: the value's label, the foreign-key arrow for a present value in
// a column with a target, and the tint of a staged edit. A click on the arrow follows the key
// through the grid's onFKNavigate; the arrow's help names the target.
class DataCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kLabelInset = 4;
    static constexpr int kArrowSize = 18;
    static constexpr int kArrowRoom = 26;
    static constexpr double kPendingEditAlpha = 0.22;

    explicit DataCellDelegate(DataTableView *grid, QObject *parent = nullptr);

    // Where the label and the arrow of a cell lie within the cell's rectangle; the arrow is
    // empty when the cell shows none.
    bool showsArrow(const QModelIndex &index) const;
    QRect labelRect(const QRect &cell, const QModelIndex &index) const;
    QRect arrowRect(const QRect &cell, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The grid's own road: the same pixels as paint(), but the painter keeps the font and pen
    // of the cell (as state notes) instead of being saved and restored around it.
    void paintCell(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                   CellPaintState &state) const;
    // What a label of text shows in width: text elided at the right as the font elides it.
    static QString shownLabel(const QString &text, const QFont &font, int width);
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    struct Label
    {
        QString text;
        QFont font;
        int height = 0;
        Qt::Alignment alignment;
        std::optional<QColor> foreground;
    };
    struct ResolvedFont
    {
        QFont cell;
        QFont view;
        QFont font;
        int height = 0;
    };

    QRect cellRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    Label styledLabel(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    ResolvedFont resolvedFont(const QFont &cell, const QFont &view) const;
    // With state, the grid's own road: the painter keeps what state notes and labels are
    // drawn from kept layouts.
    void drawCell(QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index,
                  const Label &label, CellPaintState *state) const;

    QPointer<DataTableView> m_grid;
    mutable std::vector<ResolvedFont> m_fonts;
    mutable CellLabelLayouts m_layouts;
};

} // namespace vantorel
