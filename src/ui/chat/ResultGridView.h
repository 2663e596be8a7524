#pragma once

#include "core/chat/ResultGridContent.h"
#include "core/results/RowSortRun.h"
#include "core/results/SortKey.h"
#include "ui/results/SaveLocationPrompt.h"

#include <QWidget>
#include <chrono>
#include <optional>

class QLabel;

namespace vantorel {

class DataTableView;
class DefaultCopyFormat;
class ResultExportMenu;
class ResultFileWrites;
class SortStatusLabel;
class UserDefaults;

struct ResultGridViewOptions
{
    // Passed to the data grid.
    std::chrono::milliseconds fitDelay {50};
    // Where exports ask for their file.
    SaveLocationPrompt savePrompt = systemSaveLocationPrompt();
};

// A table of plain texts as a small read-only card: the table symbol, the sort, the export menu
// and the shared data grid, at most 280 pixels tall. Header clicks sort the rows on the client
// (as text, digit runs by value); exports and copies follow the order on screen.
class ResultGridView : public QWidget
{
    Q_OBJECT
public:
    using Options = ResultGridViewOptions;

    ResultGridView(ResultGridContent content, UserDefaults &defaults, QWidget *parent = nullptr,
                   Options options = {}, std::optional<SortKey> sort = std::nullopt);
    ~ResultGridView() override;

    // New texts for the same card, as a streamed table grows; the sort and widths stay.
    void setContent(ResultGridContent content);
    const ResultGridContent &content() const { return m_content; }

    const std::optional<SortKey> &sort() const { return m_sort; }
    // Starts the client sort for the new key, superseding any running one.
    void setSort(const std::optional<SortKey> &sort);
    // Row positions in display order; absent shows the table's order.
    const std::optional<QList<qint64>> &order() const { return m_order; }
    RowStore displayedRows() const;
    // Exports outlive the card when a host hands its workspace's writer in.
    void setFileWrites(ResultFileWrites *writes);

    // (rows + 1) × 28 + 12, at most 280: a row of 28 per row and the header, and the frame.
    static int gridHeight(qsizetype rowCount);

    DataTableView *dataTable() const { return m_table; }
    SortStatusLabel *sortLabel() const { return m_sortLabel; }
    ResultExportMenu *exportMenu() const { return m_exportMenu; }

Q_SIGNALS:
    // One sorting run ended, whether it wrote the order or was superseded.
    void sortingEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startSort();
    void finishSort(const QList<qint64> &order);
    void refresh();
    void restyle();

    ResultGridContent m_content;
    RowStore m_rows;
    DefaultCopyFormat *m_copyFormat;
    std::optional<SortKey> m_sort;
    std::optional<QList<qint64>> m_order;
    RowSortRun m_sorting;
    QLabel *m_symbol;
    SortStatusLabel *m_sortLabel;
    ResultExportMenu *m_exportMenu;
    DataTableView *m_table;
};

} // namespace vantorel
