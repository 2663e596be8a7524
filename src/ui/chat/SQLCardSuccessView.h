#pragma once

#include "SQLCardHost.h"
#include "SQLRunButton.h"

#include "core/chat/SQLCardResult.h"
#include "core/chat/SQLCardRun.h"
#include "core/chat/SQLCardSort.h"
#include "core/kit/ConnectionTheme.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/results/DataTableView.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class Board;
class DefaultCopyFormat;

// What a SQL card shows for a successful run: the text of an empty result, the grid with its
// footer while the chat keeps the result open, else a one-line summary that brings the grid
// back. A released card holds no grid and no copy of rows; the result stays in the proposal.
class SQLCardSuccessView : public QWidget
{
    Q_OBJECT
public:
    SQLCardSuccessView(SQLCardRun &run, ConnectionTheme theme, SQLCardHost host,
                       QWidget *parent = nullptr);

    SQLCardResult::SuccessView view() const { return m_view; }
    const std::optional<SortKey> &sort() const { return m_sort; }
    void setSort(const std::optional<SortKey> &sort);
    SQLCardSort &sorting() { return m_sorting; }

    // The chat shows the released table again.
    void showTable();
    // A new SQL tab with the statement and this result; nothing runs.
    void openInNewTab();

    QLabel *noRowsLabel() const { return m_noRows; }
    DataTableView *grid() const { return m_grid; }
    QLabel *footerLabel() const { return m_footer; }
    KitBusyIndicator *sortIndicator() const { return m_sortIndicator; }
    SQLRunButton *openButton() const { return m_open; }
    QWidget *releasedSummary() const { return m_released; }
    QLabel *summaryLabel() const { return m_summary; }
    QToolButton *showTableButton() const { return m_showTable; }
    QToolButton *expandButton() const { return m_expand; }
    // The pin control of the grid's footer or the summary, whichever shows.
    QWidget *pinControl() const { return m_pin; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const RunState::Success *success() const;
    bool isListed() const;
    void rebuild();
    void refreshView();
    void clearContent();
    QWidget *buildNoRows(const RunState::Success &done);
    QWidget *buildGridBlock(const RunState::Success &success);
    QWidget *buildReleased(const RunState::Success &success);
    QWidget *buildPin(QWidget *parent);
    void refreshGrid();
    void refreshOpenButton();
    void gridCameOnScreen();
    void tileAdded(Board *board);

    SQLCardRun &m_run;
    ConnectionTheme m_theme;
    SQLCardHost m_host;
    DefaultCopyFormat *m_copyFormat = nullptr;
    SQLCardResult::SuccessView m_view = SQLCardResult::SuccessView::noRows;
    std::optional<SortKey> m_sort;
    SQLCardSort m_sorting;
    QVBoxLayout *m_stack = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QLabel> m_noRows;
    QPointer<DataTableView> m_grid;
    QPointer<QLabel> m_footer;
    QPointer<KitBusyIndicator> m_sortIndicator;
    QPointer<SQLRunButton> m_open;
    QPointer<QWidget> m_released;
    QPointer<QLabel> m_summary;
    QPointer<QToolButton> m_showTable;
    QPointer<QToolButton> m_expand;
    QPointer<QWidget> m_pin;
};

} // namespace vantorel
