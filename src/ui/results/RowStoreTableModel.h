#pragma once

#include "core/database/ColumnInfo.h"
#include "core/database/RowStore.h"
#include "core/results/CellKey.h"
#include "core/results/SortKey.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QSet>
#include <array>
#include <optional>

namespace vantorel {

// The rows of a RowStore as a table model, one model column per grid column. Cells are read
// when a view asks for them; the rows of the last few blocks asked for stay decoded, so
// painting a window of a spilled store reads its rows once, not once per cell and role.
class RowStoreTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        // The shown value is SQL NULL (stored or staged).
        IsNullRole = Qt::UserRole + 1,
        // The cell shows a staged edit.
        IsPendingEditRole,
        // The cell's row is staged for deletion.
        IsPendingDeleteRole,
        // The value itself (a QString), or an invalid QVariant for NULL.
        ValueRole,
    };

    // Rows decoded together; blocks kept at once.
    static constexpr qint64 kBlockRows = 16;
    static constexpr int kBlocks = 8;

    explicit RowStoreTableModel(QObject *parent = nullptr);

    // Replaces everything shown (a reset of the model).
    void setContent(const QList<ColumnInfo> &columns, const RowStore &rows,
                    const QHash<CellKey, CellText> &pendingEdits,
                    const QSet<qint64> &pendingDelete);
    // Only the header titles change.
    void setSort(const std::optional<SortKey> &sort);

    const QList<ColumnInfo> &columns() const { return m_columns; }
    const RowStore &rows() const { return m_rows; }

    // The value a cell shows: a staged entry over the stored value; absent past a row's end.
    CellText shownValue(qint64 row, int column, bool *pending = nullptr) const;

    // What the display, font, foreground and alignment roles give for a cell, read with one
    // look at its value: painting asks for all of them for every visible cell.
    struct CellLook
    {
        QString text;
        QFont font;
        std::optional<QColor> foreground;
        Qt::Alignment alignment;
        bool isNull = false;
    };
    CellLook cellLook(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Block
    {
        qint64 first = -1;
        QList<Row> rows;
    };

    const Row &storedRow(qint64 row) const;
    static QString displayText(const CellText &value);
    const QFont &fontFor(const CellText &value) const;
    static std::optional<QColor> foregroundFor(const CellText &value);
    Qt::Alignment alignmentOf(int column) const;

    QList<ColumnInfo> m_columns;
    RowStore m_rows;
    QHash<CellKey, CellText> m_pendingEdits;
    QSet<qint64> m_pendingDelete;
    std::optional<SortKey> m_sort;
    QFont m_cellFont;
    QFont m_nullFont;
    QFont m_headerFont;

    mutable std::array<Block, kBlocks> m_blocks;
    mutable int m_nextBlock = 0;
};

} // namespace vantorel
