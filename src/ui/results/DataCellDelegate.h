#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace vantorel {

class DataTableView;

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
    // What a label of text shows in width: text elided at the right as the font elides it.
    static QString shownLabel(const QString &text, const QFont &font, int width);
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    QRect cellRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QPointer<DataTableView> m_grid;
};

} // namespace vantorel
