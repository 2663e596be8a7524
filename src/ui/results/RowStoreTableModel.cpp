/*
 * Feeds a table view from a RowStore with staged edits laid over it. A value is looked up in the
 * staged edits first and then in a small cache of row blocks, which spares the store a read for
 * each role the view asks about. setContent replaces rows, columns and staged changes together and
 * empties the cache, while setSort touches the header alone. Text, font, colour and alignment come
 * from shared helpers, so data and cellLook give the same look.
 */
#include "RowStoreTableModel.h"

#include "core/results/GridCellRules.h"
#include "core/results/GridColumnSizing.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitText.h"

#include <QGuiApplication>
#include <QPalette>
#include <limits>

namespace vantorel {

namespace {

// Longer values than this get the whole value as a tooltip.
constexpr qsizetype kTooltipAfter = 40;

} // namespace

RowStoreTableModel::RowStoreTableModel(QObject *parent)
    : QAbstractTableModel(parent),
      m_cellFont(KitFonts::monospaced(12)),
      m_nullFont(KitFonts::monospaced(12)),
      m_headerFont(KitFonts::system(11))
{
    m_nullFont.setItalic(true);
}

void RowStoreTableModel::setContent(const QList<ColumnInfo> &columns, const RowStore &rows,
                                    const QHash<CellKey, CellText> &pendingEdits,
                                    const QSet<qint64> &pendingDelete)
{
    beginResetModel();
    m_columns = columns;
    m_rows = rows;
    m_pendingEdits = pendingEdits;
    m_pendingDelete = pendingDelete;
    // Blocks are found by their first row alone, so a block of the old rows would answer for the
    // new ones if it stayed.
    m_blocks.fill(Block());
    m_nextBlock = 0;
    endResetModel();
}

void RowStoreTableModel::setSort(const std::optional<SortKey> &sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    // Without columns the last section would be -1, which is not a valid range to announce.
    if (!m_columns.isEmpty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

// The row must lie within the store, which shownValue checks beforehand. Despite being const, this
// changes the cache, and the reference it returns holds until that block is refilled or the
// content is set again, so take the value out before asking for further rows.
const Row &RowStoreTableModel::storedRow(qint64 row) const
{
    // Rounds down to the start of the block. With blocks of 100 rows, row 250 gives 250 - 50 = 200
    // and is then found at index 50 of that block.
    const qint64 first = row - row % kBlockRows;
    for (const Block &block : m_blocks) {
        if (block.first == first)
            return block.rows.at(row - first);
    }
    // On a miss the blocks are overwritten in turn, so the one filled longest ago goes first. The
    // last block of the store may be shorter, hence the upper bound at the row count.
    Block &block = m_blocks[m_nextBlock];
    m_nextBlock = (m_nextBlock + 1) % kBlocks;
    block.first = first;
    block.rows = m_rows.rowsInRange(first, std::min(first + kBlockRows, m_rows.count()));
    return block.rows.at(row - first);
}

// A staged edit wins even when it is NULL, and it is found before the range check, so it also
// answers for a row the store does not have. As a staged NULL and a missing cell both return no
// value, pending is what tells them apart.
CellText RowStoreTableModel::shownValue(qint64 row, int column, bool *pending) const
{
    const auto staged = m_pendingEdits.constFind(CellKey {row, column});
    if (pending)
        *pending = staged != m_pendingEdits.constEnd();
    if (staged != m_pendingEdits.constEnd())
        return *staged;
    if (row < 0 || row >= m_rows.count() || column < 0)
        return std::nullopt;
    // The default covers a stored row with fewer cells than there are columns; such a cell reads
    // as NULL.
    return storedRow(row).value(column, std::nullopt);
}

int RowStoreTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Model rows are int while the store counts in 64 bits. A store of 3000000000 rows is reported
    // as 2147483647 instead of wrapping to a negative count.
    return int(std::min(m_rows.count(), qint64(std::numeric_limits<int>::max())));
}

int RowStoreTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString RowStoreTableModel::displayText(const CellText &value)
{
    return value ? *value : QStringLiteral("NULL");
}

const QFont &RowStoreTableModel::fontFor(const CellText &value) const
{
    return value ? m_cellFont : m_nullFont;
}

// No colour means the view's normal text colour; the dimmed one is for NULL and is picked from the
// current palette on each call.
std::optional<QColor> RowStoreTableModel::foregroundFor(const CellText &value)
{
    if (value)
        return std::nullopt;
    return KitColors::tertiary(KitColors::isDark(QGuiApplication::palette()));
}

Qt::Alignment RowStoreTableModel::alignmentOf(int column) const
{
    return Qt::AlignVCenter | (m_columns.at(column).isNumeric() ? Qt::AlignRight : Qt::AlignLeft);
}

RowStoreTableModel::CellLook RowStoreTableModel::cellLook(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    // The value is fetched once for all parts of the look, where separate roles through data would
    // fetch it again each time.
    const CellText value = shownValue(index.row(), index.column());
    return {displayText(value), fontFor(value), foregroundFor(value), alignmentOf(index.column()),
            !value.has_value()};
}

QVariant RowStoreTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    const qint64 row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayText(shownValue(row, column));
    // Unlike the display text, this keeps a NULL cell, returned as an invalid variant, apart from
    // a cell that holds the word NULL.
    case ValueRole: {
        const CellText value = shownValue(row, column);
        return value ? QVariant(*value) : QVariant();
    }
    case Qt::FontRole:
        return fontFor(shownValue(row, column));
    case Qt::ForegroundRole: {
        const std::optional<QColor> colour = foregroundFor(shownValue(row, column));
        return colour ? QVariant(*colour) : QVariant();
    }
    case Qt::TextAlignmentRole:
        // Returned as int, the plain form in which views read an alignment from a variant.
        return int(alignmentOf(column));
    case Qt::ToolTipRole: {
        // A single line of 40 characters gets no tooltip and one of 41 does; a short value with a
        // line break gets one too. NULL has none.
        const CellText value = shownValue(row, column);
        // The cell shows one line: a value of more, or too long for it, shows in full here.
        if (value && (characterCount(*value) > kTooltipAfter || spansLines(*value)))
            return KitText::toolTip(cellToolTipText(*value));
        return {};
    }
    case IsNullRole:
        return !shownValue(row, column).has_value();
    case IsPendingEditRole:
        // Asks the staged edits directly, so a cell counts as edited even if its staged value
        // equals the stored one.
        return m_pendingEdits.contains(CellKey {row, column});
    case IsPendingDeleteRole:
        return m_pendingDelete.contains(row);
    default:
        return {};
    }
}

QVariant RowStoreTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The title is made from the column and the current sort, which is why setSort has to
        // announce a header change.
        return headerTitle(m_columns.at(section), m_sort);
    case Qt::FontRole:
        return m_headerFont;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

Qt::ItemFlags RowStoreTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells change only through the host's staged edits, never by the view's own editing.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace vantorel
