#pragma once

#include "CellKey.h"
#include "ExportFormat.h"
#include "SortKey.h"

#include "core/database/ColumnInfo.h"
#include "core/database/RowStore.h"
#include "core/editing/RowIdentity.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

namespace vantorel {

// Everything a host hands the data grid: what to show, what is staged, the sort its header
// shows, and what to call back. Callbacks do nothing unless the host sets them.
struct DataTableInputs
{
    ExportFormat defaultCopyFormat = ExportFormat::json;
    QList<ColumnInfo> columns;
    RowStore rows;
    // The user-defaults key of this grid's remembered column widths.
    QString widthStoreKey;
    QSet<qint64> pendingDelete;
    // A staged value per cell; an absent value stages NULL.
    QHash<CellKey, CellText> pendingEdits;
    bool isEditable = false;
    // Only these columns may be edited; absent means all.
    std::optional<QSet<int>> editableColumns;
    std::optional<QString> readOnlyReason;
    QHash<QString, QStringList> enumValuesByQualifiedName;
    std::optional<SortKey> sort;
    // The rows the host holds selected, at their displayed positions. Whenever its rows are
    // replaced the grid shows exactly these: it never carries a selection over by position
    // onto whatever rows come to stand there.
    QSet<qint64> selection;
    // The row shown at a displayed position, where the host can name it: an open cell editor
    // stays open across new inputs only while its row stands where it was.
    std::function<std::optional<RowIdentity>(qint64 position)> rowIdentity;

    // The sort a header click asks for; the host stores it and hands it back as sort.
    std::function<void(const std::optional<SortKey> &)> onSortChange
        = [](const std::optional<SortKey> &) {
          };
    // The one selected row, or nothing when zero or several rows are selected.
    std::function<void(std::optional<qint64>)> onRowSelected = [](std::optional<qint64>) {
    };
    std::function<void(const QSet<qint64> &)> onSelectionChanged = [](const QSet<qint64> &) {
    };
    std::function<void(int column, qint64 row)> onFKNavigate = [](int, qint64) {
    };
    std::function<void()> onDeleteKey = [] {
    };
    std::function<void()> onCommit = [] {
    };
    std::function<void()> onCancel = [] {
    };
    // Row first, then column; an absent text sets NULL.
    std::function<void(qint64 row, int column, const CellText &)> onCellEdited
        = [](qint64, int, const CellText &) {
          };
};

// What one update of the grid's inputs asks of it. A change of the sort alone asks for
// neither: the header is retitled on every update.
struct DataTableUpdate
{
    bool columnsChanged = false;
    // The rows, staged work or editability changed (or the columns did).
    bool needsReload = false;
};

DataTableUpdate dataTableUpdate(const DataTableInputs &previous, const DataTableInputs &next);

} // namespace vantorel
