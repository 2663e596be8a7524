/*
 * Shows text rows in a read-only grid and keeps their sorting apart from the rows: m_rows holds
 * the table's order, and m_order, when set, lists the row positions to show instead. The setters
 * for content and sort store the new state, call refresh to hand it to the grid, the export menu
 * and the sort label, then call startSort. When m_sorting answers, finishSort stores the order and
 * refreshes again. A header click and the label's clear both come back in through setSort.
 */
#include "ResultGridView.h"

#include "core/platform/UserDefaults.h"
#include "core/results/DataTableInputs.h"
#include "core/results/DefaultCopyFormat.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitSymbols.h"
#include "ui/results/DataTableView.h"
#include "ui/results/ResultExportMenu.h"
#include "ui/results/SortStatusLabel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kRowHeight = 28;
constexpr int kFrameHeight = 12;
constexpr int kMaxGridHeight = 280;
constexpr qreal kCornerRadius = 10;
constexpr int kSymbolSize = 13;
constexpr double kSmallControl = 11;

} // namespace

// m_rows is built from m_content, which has to stay declared before it: members initialize in
// declaration order.
ResultGridView::ResultGridView(ResultGridContent content, UserDefaults &defaults, QWidget *parent,
                               Options options, std::optional<SortKey> sort)
    : QWidget(parent),
      m_content(std::move(content)),
      m_rows(RowStore::fromRows(m_content.normalizedRows())),
      m_copyFormat(new DefaultCopyFormat(defaults, this)),
      m_sort(std::move(sort)),
      // The rows are texts in memory: no spinner ever shows.
      m_sorting(std::chrono::milliseconds::zero()),
      m_symbol(new QLabel(this)),
      m_sortLabel(new SortStatusLabel(this)),
      m_exportMenu(new ResultExportMenu(this, options.savePrompt)),
      m_table(new DataTableView(defaults, this, options.fitDelay))
{
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(8);
    bar->addWidget(m_symbol, 0, Qt::AlignVCenter);
    bar->addWidget(m_sortLabel, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    bar->addWidget(m_exportMenu, 0, Qt::AlignVCenter);
    m_exportMenu->setFont(KitFonts::system(kSmallControl));
    m_exportMenu->setIconSize(QSize(12, 12));

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);

    auto *stack = new QVBoxLayout(this);
    // Inside the card's outline, which the grid must not cover.
    stack->setContentsMargins(1, 0, 1, 1);
    stack->setSpacing(0);
    stack->addLayout(bar);
    stack->addWidget(divider);
    stack->addWidget(m_table);

    m_sortLabel->onClear = [this] {
        setSort(std::nullopt);
    };
    m_table->setSaveLocationPrompt(options.savePrompt);
    connect(&m_sorting, &RowSortRun::sorted, this, &ResultGridView::finishSort);
    connect(&m_sorting, &RowSortRun::ended, this, &ResultGridView::sortingEnded);
    connect(m_copyFormat, &DefaultCopyFormat::formatChanged, this, &ResultGridView::refresh);
    restyle();
    refresh();
    // With no column to sort by, sortingEnded fires in here, before a caller can connect to it.
    startSort();
}

ResultGridView::~ResultGridView() = default;

void ResultGridView::setContent(ResultGridContent content)
{
    if (content == m_content)
        return;
    m_content = std::move(content);
    m_rows = RowStore::fromRows(m_content.normalizedRows());
    // The old positions refer to the old rows and may not fit the new ones; the table's own order
    // shows till a new sort answers.
    m_order.reset();
    refresh();
    startSort();
}

void ResultGridView::setSort(const std::optional<SortKey> &sort)
{
    if (sort == m_sort)
        return;
    // m_order stays for now, so the rows keep their last order under the new key till finishSort;
    // clearing the sort drops it at once in startSort.
    m_sort = sort;
    refresh();
    startSort();
}

RowStore ResultGridView::displayedRows() const
{
    return m_order ? RowStore::reordered(m_rows, *m_order) : m_rows;
}

void ResultGridView::setFileWrites(ResultFileWrites *writes)
{
    // The grid and the export menu get the same writer.
    m_table->setFileWrites(writes);
    m_exportMenu->exporter().setFileWrites(writes);
}

int ResultGridView::gridHeight(qsizetype rowCount)
{
    // Three rows give (3 + 1) × 28 + 12 = 124 and eight give 264; nine would give 292, so from
    // there on the height stays at 280.
    return int(std::min<qsizetype>((rowCount + 1) * kRowHeight + kFrameHeight, kMaxGridHeight));
}

void ResultGridView::startSort()
{
    // Whatever ran before is superseded: it may still finish, but never writes the order.
    m_sorting.supersede();
    const std::optional<qsizetype> column = m_content.sortColumn(m_sort);
    if (!column) {
        // The exchange clears the order and tells whether there was one; without one the grid
        // already shows the table's order and needs no second refresh.
        if (std::exchange(m_order, std::nullopt))
            refresh();
        // No run starts on this path, so the signal is sent from here for those waiting on the
        // sort.
        Q_EMIT sortingEnded();
        return;
    }
    // Cells are texts written by a model: never compared as numbers.
    m_sorting.start(m_rows, *column, *m_sort, false);
}

// Only the newest run answers.
void ResultGridView::finishSort(const QList<qint64> &order)
{
    m_order = order;
    refresh();
}

void ResultGridView::refresh()
{
    // One set of rows goes to both the export menu and the grid, so an export matches the order on
    // screen.
    const RowStore rows = displayedRows();
    m_exportMenu->setColumnNames(m_content.columns);
    m_exportMenu->setAllRows(rows);
    m_exportMenu->setSuggestedName(m_content.suggestedName);
    DataTableInputs inputs;
    inputs.defaultCopyFormat = m_copyFormat->format();
    inputs.columns = m_content.columnInfos();
    inputs.rows = rows;
    inputs.widthStoreKey = m_content.widthKey;
    inputs.isEditable = false;
    inputs.sort = m_sort;
    inputs.onSortChange = [this](const std::optional<SortKey> &sort) {
        setSort(sort);
    };
    m_table->setInputs(std::move(inputs));
    // Sorting leaves the row count alone, so the height changes only with the content.
    m_table->setFixedHeight(gridHeight(m_rows.count()));
    m_sortLabel->setSort(m_sort);
}

void ResultGridView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = KitColors::isDark(this);
    // The window background's secondary level, a shade off the surface the card sits on.
    const QColor fill = dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10);
    KitPainting::slicedRoundedRect(painter, QRectF(rect()), kCornerRadius, fill,
                                   KitColors::separator(dark), 1);
}

void ResultGridView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol's tint is fixed in its pixmap and has to be made again; paintEvent looks its
    // colours up at each paint.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void ResultGridView::restyle()
{
    m_symbol->setPixmap(KitSymbols::tinted(QStringLiteral("tablecells"), kSymbolSize,
                                           KitColors::accent(KitColors::isDark(this)),
                                           devicePixelRatioF()));
}

} // namespace vantorel
