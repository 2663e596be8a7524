#pragma once

#include "core/results/DataTableInputs.h"
#include "core/results/GridColumnSizing.h"

#include <QTimer>
#include <QWidget>
#include <chrono>

namespace vantorel {

class DataNSTableView;
class RowStoreTableModel;
class UserDefaults;

// The one grid that shows rows of a result or a table. Hosts configure it only through
// setInputs; it never runs SQL and never changes data. It sizes its columns to their contents
// and the visible width, remembers the widths a user gives columns under the inputs'
// widthStoreKey, turns header clicks into a requested sort and reports the selection.
class DataTableView : public QWidget
{
    Q_OBJECT
public:
    explicit DataTableView(UserDefaults &defaults, QWidget *parent = nullptr,
                           std::chrono::milliseconds fitDelay = std::chrono::milliseconds(50),
                           GridSizingLimits limits = {});
    ~DataTableView() override;

    // One update: reloads only when columns, rows, staged work or editability changed; a change
    // of the sort alone only retitles the header.
    void setInputs(DataTableInputs inputs);
    const DataTableInputs &inputs() const { return m_inputs; }

    DataNSTableView *tableView() const { return m_table; }
    RowStoreTableModel *model() const { return m_model; }

    // The selected stored rows, in ascending order; positions past the rows are dropped.
    QList<Row> selectedRows() const;
    QStringList columnNames() const;

    // A column's width as the sizing rules and the remembered widths count it: its header
    // section less the spacing between columns.
    double columnWidth(int column) const;

    // Lays the columns out over the visible width now (normally 50 ms after a resize).
    void applyAutoFit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int spacing() const;
    int sectionSize(double width) const;
    void rebuildColumns();
    void reload(bool keepWidths);
    const QList<double> &naturalWidths();
    void setWidths(const QList<double> &widths);
    void headerClicked(int section);
    void sectionResized(int section);
    void saveUserWidths();
    void selectionChanged();

    UserDefaults &m_defaults;
    const GridSizingLimits m_limits;
    DataTableInputs m_inputs;
    RowStoreTableModel *m_model;
    DataNSTableView *m_table;
    QTimer m_pendingFit;
    std::optional<QList<double>> m_contentNaturalCache;
    // Set while the grid itself gives columns their widths, which are never remembered.
    bool m_isApplyingAutoFit = false;
    bool m_headerPressed = false;
    QSet<int> m_resizedByUser;
};

} // namespace vantorel
