/*
 * Shows a query result in a read-only table under a toolbar and sorts the delivered rows without
 * moving them: a sort yields a list of delivered positions, and displayedRows reads the result
 * through that list. startSort hands the work to m_sorting, whose answer comes back through
 * finishSort and setOrder. State becomes visible through refresh, which derives the table's inputs
 * anew and pushes them to the table and the export menu. The table calls back with displayed
 * positions, while the selection and the inspected row are also kept by delivered position, so
 * that they survive a new order.
 */
#include "ReadOnlyResultGrid.h"

#include "core/platform/UserDefaults.h"
#include "core/results/DataTableInputs.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/results/EditableResultAnalysis.h"
#include "core/results/ResultGridColumns.h"
#include "core/results/SelectedRows.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/results/DataTableView.h"
#include "ui/results/ResultExportMenu.h"
#include "ui/results/SortStatusLabel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// "Sorted loaded rows only" with its info symbol, in the caption style, secondary colour.
class TruncationNotice : public QWidget
{
public:
    explicit TruncationNotice(QWidget *parent)
        : QWidget(parent),
          m_symbol(new QLabel(this)),
          m_text(new QLabel(QStringLiteral("Sorted loaded rows only"), this))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        m_text->setFont(KitFonts::system(KitFonts::kCaption));
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        row->addWidget(m_text, 0, Qt::AlignVCenter);
        restyle();
    }

    QString text() const { return m_text->text(); }

protected:
    // The tinted pixmap and the style sheet colour are fixed when they are made and do not follow
    // the palette, so a switch between light and dark has to make them again.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    void restyle()
    {
        const QColor secondary = KitColors::secondary(KitColors::isDark(this));
        // The pixmap is drawn for the device pixel ratio of the moment, which keeps the symbol
        // sharp on a scaled display.
        m_symbol->setPixmap(
            KitSymbols::tinted(QStringLiteral("info.circle"), 11, secondary, devicePixelRatioF()));
        m_text->setStyleSheet(QStringLiteral("color: %1").arg(secondary.name()));
    }

    QLabel *m_symbol;
    QLabel *m_text;
};

// Keeps the result's column order, since an export pairs names with cells by position; duplicate
// names stay as they are.
QStringList columnNames(const QList<QueryColumn> &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const QueryColumn &column : columns)
        names.append(column.name);
    return names;
}

} // namespace

ReadOnlyResultGrid::ReadOnlyResultGrid(QueryResult result, const QUuid &connectionID,
                                       WorkspaceStatePtr workspace, UserDefaults &defaults,
                                       QWidget *parent, Options options)
    : QWidget(parent),
      m_result(std::move(result)),
      m_connectionID(connectionID),
      m_workspace(std::move(workspace)),
      m_copyFormat(new DefaultCopyFormat(defaults, this)),
      m_sorting(options.spinnerDelay),
      m_sortLabel(new SortStatusLabel(this)),
      m_notice(new TruncationNotice(this)),
      m_spinner(new KitBusyIndicator(16, this)),
      m_exportMenu(new ResultExportMenu(this, options.savePrompt)),
      m_table(new DataTableView(defaults, this, options.fitDelay))
{
    if (m_workspace) {
        // Exports outlive this grid, which a re-run or a refresh replaces.
        m_table->setFileWrites(m_workspace->fileWrites());
        m_exportMenu->exporter().setFileWrites(m_workspace->fileWrites());
    }
    auto *toolbar = new QWidget(this);
    // A child widget does not paint its own background by default; the role takes effect through
    // the auto fill switched on next.
    toolbar->setBackgroundRole(QPalette::Window);
    toolbar->setAutoFillBackground(true);
    auto *items = new QHBoxLayout(toolbar);
    items->setContentsMargins(8, 4, 8, 4);
    items->setSpacing(10);
    items->addWidget(m_sortLabel, 0, Qt::AlignVCenter);
    items->addWidget(m_notice, 0, Qt::AlignVCenter);
    // The stretch keeps the sort label and the notice on the left and pushes the spinner and the
    // export button to the right.
    items->addStretch(1);
    items->addWidget(m_spinner, 0, Qt::AlignVCenter);
    items->addWidget(m_exportMenu, 0, Qt::AlignVCenter);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(toolbar);
    stack->addWidget(divider);
    stack->addWidget(m_table, 1);

    m_sortLabel->onClear = [this] {
        setSort(std::nullopt);
    };
    // The result is const, so its column names are set once here, while the rows are passed again
    // by each refresh.
    m_exportMenu->setColumnNames(columnNames(m_result.columns));
    m_exportMenu->setSuggestedName(QStringLiteral("query-result"));
    m_table->setSaveLocationPrompt(options.savePrompt);

    // The spinner waits for this signal rather than for the start of the run, so a sort that ends
    // before the delay does not make it flicker.
    connect(&m_sorting, &RowSortRun::spinnerDue, this, [this] { setIsSorting(true); });
    connect(&m_sorting, &RowSortRun::sorted, this, &ReadOnlyResultGrid::finishSort);
    connect(&m_sorting, &RowSortRun::ended, this, &ReadOnlyResultGrid::sortingEnded);

    // The foreign keys and the reason follow the schema index and the read-only flag.
    SchemaIndexStore *store = m_workspace->schemaStore();
    connect(store, &SchemaIndexStore::relationsChanged, this, &ReadOnlyResultGrid::refresh);
    connect(store, &SchemaIndexStore::columnsByOIDChanged, this,
            &ReadOnlyResultGrid::columnsChanged);
    // Taken before the first refresh, so that loads which had already failed do not count as new
    // failures in columnsChanged.
    m_failedColumnLoads = failedColumnLoads();
    connect(m_workspace.get(), &WorkspaceState::readOnlyChanged, this,
            &ReadOnlyResultGrid::refresh);
    connect(m_copyFormat, &DefaultCopyFormat::formatChanged, this, &ReadOnlyResultGrid::refresh);

    // The members are set directly and not through setSort, which would start a sort and discard
    // the point of a kept order. The selection arrives by delivered position, so its displayed
    // offsets are worked out once the order is in place.
    if (options.kept) {
        m_sort = options.kept->sort;
        m_order = options.kept->order;
        m_selectedRows = options.kept->selectedRows;
        m_selectedOffsets = shownPositions(m_selectedRows, m_order);
        m_exportMenu->setSelectedOffsets(m_selectedOffsets);
    }
    refresh();
    // A kept order stands; a sort that had not ended runs again.
    if (!m_order)
        startSort();
}

ReadOnlyResultGrid::~ReadOnlyResultGrid() = default;

// While a sort runs, m_order still belongs to the previous key and m_sort already names the new
// one. The order is then left out, which makes the next grid sort again instead of showing rows in
// an order that does not match its header.
ReadOnlyGridState ReadOnlyResultGrid::viewState() const
{
    return {m_sort, m_sorting.isRunning() ? std::nullopt : m_order, m_selectedRows};
}

void ReadOnlyResultGrid::setSort(const std::optional<SortKey> &sort)
{
    if (sort == m_sort)
        return;
    // The new key is shown at once, but the rows keep their old order until the run answers.
    // refresh comes first because startSort may end immediately and refresh again with the final
    // order.
    m_sort = sort;
    refresh();
    startSort();
}

// With the order {2, 0, 1}, displayed row 0 is delivered row 2, row 1 is delivered row 0 and row 2
// is delivered row 1.
RowStore ReadOnlyResultGrid::displayedRows() const
{
    return m_order ? RowStore::reordered(m_result.rows, *m_order) : m_result.rows;
}

// Not a plain read: looking up the foreign keys can make the schema index load a table's columns
// again after a failure. columnsChanged is written around this, so take care when calling it from
// a handler of the index's signals.
QList<ColumnInfo> ReadOnlyResultGrid::columns() const
{
    return resultGridColumns(
        m_result.columns,
        detectResultForeignKeys(m_result.sql, m_result.columns, *m_workspace->schemaStore()));
}

// Built from the connection alone, so all result grids of one connection hand the table the same
// key, whatever their SQL.
QString ReadOnlyResultGrid::widthKey() const
{
    return sqlResultWidthsKey(m_connectionID);
}

QString ReadOnlyResultGrid::readOnlyReason() const
{
    return readOnlyResultReason(m_workspace->readOnly());
}

// An absent or outdated position leaves the inspector as it is. The snapshot carries a row number
// counted from 1, whereas m_inspectedRow holds the delivered position: with the order {2, 0, 1},
// position 0 gives row number 1 and delivered row 2.
void ReadOnlyResultGrid::rowSelected(std::optional<qint64> position)
{
    const RowStore rows = displayedRows();
    if (!position || *position < 0 || *position >= rows.count())
        return;
    InspectedRowSnapshot snapshot;
    snapshot.table = QStringLiteral("Query result");
    snapshot.rowIndex = int(*position + 1);
    snapshot.columns = columns();
    snapshot.values = rows.row(*position);
    // The copy kept here must equal what the workspace receives, because releaseInspectedRow and
    // followInspectedRow compare the two to learn whether the inspector still shows this grid's
    // row.
    m_inspected = snapshot;
    m_inspectedRow = m_order ? m_order->at(*position) : *position;
    m_workspace->inspectRow(snapshot);
}

void ReadOnlyResultGrid::releaseInspectedRow()
{
    // Another grid may have filled the inspector since; its row differs from m_inspected and is
    // left alone.
    if (m_inspected && m_workspace->inspectedRow() == m_inspected)
        m_workspace->setInspectedRow(std::nullopt);
    m_inspected.reset();
}

void ReadOnlyResultGrid::followInspectedRow()
{
    if (!m_inspected || m_workspace->inspectedRow() != m_inspected)
        return;
    // Looks up where the delivered row now stands: delivered row 2 under the order {2, 0, 1} is at
    // position 0, so it is numbered 1. The values need no update, since the row itself has not
    // changed.
    const QSet<qint64> shown = shownPositions({m_inspectedRow}, m_order);
    if (shown.isEmpty())
        return;
    m_inspected->rowIndex = int(*shown.cbegin() + 1);
    m_workspace->setInspectedRow(m_inspected);
}

void ReadOnlyResultGrid::selectionChanged(const QSet<qint64> &positions)
{
    // Translated with the order the table currently shows, so positions {0, 1} under the order {2,
    // 0, 1} are stored as delivered rows {2, 0}. No refresh is needed, as the table already shows
    // this selection.
    m_selectedRows = basePositions(positions, m_order);
    m_selectedOffsets = positions;
    m_exportMenu->setSelectedOffsets(positions);
    // The inspector describes a single row, so a selection of two or more empties it, whoever
    // filled it.
    if (positions.size() >= 2)
        m_workspace->setInspectedRow(std::nullopt);
}

void ReadOnlyResultGrid::navigateForeignKey(int column, qint64 row)
{
    // The columns are derived again, so a target that the schema index has dropped since the table
    // was drawn is not followed. Column and row are checked before use because they come from the
    // view.
    const QList<ColumnInfo> infos = columns();
    if (column < 0 || column >= infos.size() || !infos.at(column).fkTarget)
        return;
    const RowStore rows = displayedRows();
    if (row < 0 || row >= rows.count())
        return;
    m_workspace->openForeignKeyTarget(*infos.at(column).fkTarget, rows.cell(row, column));
}

void ReadOnlyResultGrid::startSort()
{
    // Whatever ran before is superseded: it may still finish, but never writes the order.
    m_sorting.supersede();
    setIsSorting(false);

    // The key holds a column name, so where the result has the same name twice the first one is
    // sorted.
    const std::optional<qsizetype> column
        = m_sort ? firstColumnNamed(m_result.columns, m_sort->columnName) : std::nullopt;
    // Without a key, or with a name this result lacks, no run starts. The delivered order returns
    // at once, and sortingEnded is emitted here because m_sorting has nothing to report.
    if (!column) {
        setOrder(std::nullopt);
        Q_EMIT sortingEnded();
        return;
    }
    ColumnInfo info;
    // The type name is filled in just to ask isNumeric, which tells the run whether it sorts a
    // numeric column.
    info.typeName = m_result.columns.at(*column).catalogueTypeName();
    m_sorting.start(m_result.rows, *column, *m_sort, info.isNumeric());
}

// Only the newest run answers: a newer one owns the spinner and the order.
void ReadOnlyResultGrid::finishSort(const QList<qint64> &order)
{
    setOrder(order);
    setIsSorting(false);
}

// An unchanged order returns early, without a refresh or orderChanged. Otherwise m_order has to be
// replaced first, since the offsets, refresh and followInspectedRow all read it.
void ReadOnlyResultGrid::setOrder(std::optional<QList<qint64>> order)
{
    if (order == m_order)
        return;
    m_order = std::move(order);
    // The rows chosen stay chosen wherever the new order puts them.
    m_selectedOffsets = shownPositions(m_selectedRows, m_order);
    m_exportMenu->setSelectedOffsets(m_selectedOffsets);
    refresh();
    followInspectedRow();
    Q_EMIT orderChanged();
}

void ReadOnlyResultGrid::setIsSorting(bool sorting)
{
    if (sorting == m_isSorting)
        return;
    m_isSorting = sorting;
    m_spinner->setVisible(sorting);
    Q_EMIT isSortingChanged();
}

QSet<qint64> ReadOnlyResultGrid::failedColumnLoads() const
{
    QSet<qint64> failed;
    const SchemaIndexStore::LoadedMap<ColumnInfo> &columns
        = m_workspace->schemaStore()->columnsByOID();
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        if (it->isFailed())
            failed.insert(it.key());
    }
    return failed;
}

void ReadOnlyResultGrid::columnsChanged()
{
    // Deriving the columns asks again for a table whose columns failed to load; doing so
    // because that load just failed would ask the server over and over.
    const QSet<qint64> failed = failedColumnLoads();
    // Compares with the failures seen last time: going from {7} to {7, 9} adds 9 and skips the
    // refresh, while going from {7, 9} to {7} refreshes. The stored set is updated in both cases,
    // so one failure suppresses one refresh and not the later ones.
    const bool newFailure = !(failed - m_failedColumnLoads).isEmpty();
    m_failedColumnLoads = failed;
    if (!newFailure)
        refresh();
}

void ReadOnlyResultGrid::refresh()
{
    // Table and export menu get the same rows in display order, because the selected offsets count
    // into exactly these rows. Passing the delivered rows to the menu would export other rows than
    // those highlighted.
    const RowStore rows = displayedRows();
    m_exportMenu->setAllRows(rows);
    DataTableInputs inputs;
    inputs.defaultCopyFormat = m_copyFormat->format();
    inputs.columns = columns();
    inputs.rows = rows;
    inputs.widthStoreKey = widthKey();
    inputs.isEditable = false;
    inputs.readOnlyReason = readOnlyReason();
    inputs.sort = m_sort;
    inputs.selection = m_selectedOffsets;
    inputs.onSortChange = [this](const std::optional<SortKey> &sort) {
        setSort(sort);
    };
    inputs.onRowSelected = [this](std::optional<qint64> position) {
        rowSelected(position);
    };
    inputs.onSelectionChanged = [this](const QSet<qint64> &positions) {
        selectionChanged(positions);
    };
    inputs.onFKNavigate = [this](int column, qint64 row) {
        navigateForeignKey(column, row);
    };
    m_table->setInputs(std::move(inputs));
    refreshToolbar();
}

void ReadOnlyResultGrid::refreshToolbar()
{
    m_sortLabel->setSort(m_sort);
    // Sorting a truncated result orders just the rows that were loaded, so the first row shown
    // need not be the first of the full result. Unsorted, there is nothing to warn about.
    m_notice->setVisible(m_result.truncated && m_sort.has_value());
    m_spinner->setVisible(m_isSorting);
}

} // namespace vantorel
