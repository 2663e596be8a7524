/*
 * Shows a query result in a read-only grid, with a row above it for the sort and a spinner. A
 * header click or the label's clear action reaches setSort, which redraws at once and then starts
 * a run on m_sorting. The run's answer comes back through finishSort as a list of row positions,
 * and refresh rebuilds the grid's inputs from the current state. Hiding the widget cancels a
 * running sort, and showing it again restarts that sort.
 */
#include "ChartTable.h"

#include "core/boards/ChartData.h"
#include "core/results/DataTableInputs.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/results/ResultGridColumns.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/results/DataTableView.h"
#include "ui/results/SortStatusLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Copies just the leading rows, however large the store; with a limit of 50, a store of 30 rows
// gives 30.
QList<Row> firstRows(const RowStore &rows, qsizetype limit)
{
    const qint64 count = std::min<qint64>(rows.count(), limit);
    QList<Row> copied;
    copied.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        copied.append(rows.row(i));
    return copied;
}

} // namespace

ChartTable::ChartTable(std::optional<QueryResult> result, bool humanizeHeaders,
                       UserDefaults &defaults, std::chrono::milliseconds spinnerDelay,
                       QWidget *parent)
    : QWidget(parent),
      m_result(std::move(result)),
      m_humanizeHeaders(humanizeHeaders),
      m_sorting(spinnerDelay)
{
    setObjectName(QStringLiteral("chartTable"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    // Without a result only the label is built and the grid's pointers stay null, which is why
    // setSort and refresh return early in that case.
    if (!m_result) {
        m_noData = new QLabel(QStringLiteral("No data."), this);
        m_noData->setTextFormat(Qt::PlainText);
        m_noData->setFont(KitFonts::system(KitFonts::kCallout));
        m_noData->setStyleSheet(
            QStringLiteral("color: %1")
                .arg(KitColors::secondary(KitColors::isDark(this)).name(QColor::HexArgb)));
        stack->addWidget(m_noData, 0, Qt::AlignCenter);
        return;
    }
    m_copyFormat = new DefaultCopyFormat(defaults, this);
    m_sortRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_sortRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_sortLabel = new SortStatusLabel(m_sortRow);
    m_spinner = new KitBusyIndicator(12, m_sortRow);
    row->addWidget(m_sortLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_table = new DataTableView(defaults, this);
    m_table->setFixedHeight(kGridHeight);
    stack->addWidget(m_sortRow);
    stack->addWidget(m_table);

    m_sortLabel->onClear = [this] {
        setSort(std::nullopt);
    };
    connect(&m_sorting, &RowSortRun::spinnerDue, this, [this] { setIsSorting(true); });
    connect(&m_sorting, &RowSortRun::sorted, this, &ChartTable::finishSort);
    connect(&m_sorting, &RowSortRun::ended, this, &ChartTable::sortingEnded);
    connect(m_copyFormat, &DefaultCopyFormat::formatChanged, this, &ChartTable::refresh);
    refresh();
}

ChartTable::~ChartTable() = default;

void ChartTable::setSort(const std::optional<SortKey> &sort)
{
    if (sort == m_sort || !m_result)
        return;
    m_sort = sort;
    // Shows the new sort in the header and label straight away, over the old row order, which
    // stays until the run answers.
    refresh();
    startSort();
}

QList<ColumnInfo> ChartTable::columns() const
{
    if (!m_result)
        return {};
    QList<ColumnInfo> infos = resultGridColumns(m_result->columns, {});
    if (m_humanizeHeaders) {
        for (ColumnInfo &info : infos)
            info.name = humanizeHeader(info.name);
    }
    return infos;
}

RowStore ChartTable::displayedRows() const
{
    if (!m_result)
        return {};
    // The order holds positions in the full result, so a sorted view can show rows from beyond the
    // first 50.
    if (m_topOrder)
        return RowStore::reordered(m_result->rows, *m_topOrder);
    return RowStore::fromRows(firstRows(m_result->rows, kMaxRows));
}

void ChartTable::cancelSort()
{
    // Whatever ran before is superseded: it may still finish, but never writes the order.
    m_sorting.supersede();
    setIsSorting(false);
}

void ChartTable::startSort()
{
    cancelSort();
    // Any start uses up the pending restart, so a sort set while hidden isn't run a second time on
    // show.
    m_restartOnShow = false;
    std::optional<qsizetype> column;
    const QList<ColumnInfo> infos = columns();
    // The grid names its sort by the header it shows, humanized or not.
    for (qsizetype i = 0; m_sort && i < infos.size(); ++i) {
        // If two columns show the same name, the first one is sorted.
        if (infos.at(i).name == m_sort->columnName) {
            column = i;
            break;
        }
    }
    if (!column) {
        // With no sort, or a name that matches no column, the grid falls back to the result's
        // first rows. No run starts here, so the end is signalled by hand.
        setTopOrder(std::nullopt);
        Q_EMIT sortingEnded();
        return;
    }
    m_sorting.start(m_result->rows, *column, *m_sort, infos.at(*column).isNumeric());
}

// Only the newest run answers; a superseded or cancelled one keeps the order shown.
void ChartTable::finishSort(QList<qint64> order)
{
    // The grid needs only the top positions: an order of 1,200 is cut to its first 50.
    if (order.size() > kMaxRows)
        order.resize(kMaxRows);
    // The order goes in before the sorting flag drops, so listeners to isSortingChanged already
    // see the new rows.
    setTopOrder(std::move(order));
    setIsSorting(false);
}

void ChartTable::setTopOrder(std::optional<QList<qint64>> order)
{
    // An equal order neither redraws nor signals. No order and an empty order differ: the first
    // shows the leading rows, the second none.
    if (order == m_topOrder)
        return;
    m_topOrder = std::move(order);
    refresh();
    Q_EMIT orderChanged();
}

void ChartTable::setIsSorting(bool sorting)
{
    if (sorting == m_isSorting)
        return;
    m_isSorting = sorting;
    // Toggles the spinner alone, so a change of the flag doesn't rebuild the grid's inputs.
    if (m_spinner)
        m_spinner->setVisible(sorting);
    Q_EMIT isSortingChanged();
}

void ChartTable::refresh()
{
    if (!m_table)
        return;
    DataTableInputs inputs;
    inputs.defaultCopyFormat = m_copyFormat->format();
    inputs.columns = columns();
    inputs.rows = displayedRows();
    inputs.widthStoreKey = QStringLiteral("DataGrid.widths.chart");
    inputs.isEditable = false;
    inputs.sort = m_sort;
    // Closes the loop: the grid reports a header click, and setSort stores it and passes it back
    // through the next refresh.
    inputs.onSortChange = [this](const std::optional<SortKey> &sort) {
        setSort(sort);
    };
    m_table->setInputs(std::move(inputs));
    m_sortLabel->setSort(m_sort);
    // The spinner sits in this row, so it can be seen only while a sort is set.
    m_sortRow->setVisible(m_sort.has_value());
    m_spinner->setVisible(m_isSorting);
}

void ChartTable::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_restartOnShow)
        startSort();
}

void ChartTable::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The sort belongs to the grid on screen; the order it had stays.
    if (m_sorting.isRunning()) {
        cancelSort();
        m_restartOnShow = true;
        Q_EMIT sortingEnded();
    }
}

} // namespace vantorel
