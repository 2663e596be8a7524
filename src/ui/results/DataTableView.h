#pragma once

#include "core/results/DataTableInputs.h"
#include "core/results/GridCellRules.h"
#include "core/results/GridColumnSizing.h"
#include "ui/results/SaveLocationPrompt.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

class QMenu;

namespace vantorel {

class DataCellDelegate;
class DataNSTableView;
class InlineCellEditor;
class KitPopup;
class ResultExporter;
class ResultFileWrites;
class RowStoreTableModel;
class UserDefaults;

// The one grid that shows rows of a result or a table. Hosts configure it only through
// setInputs; it never runs SQL and never changes data. It sizes its columns to their contents
// and the visible width, remembers the widths a user gives columns under the inputs'
// widthStoreKey, turns header clicks into a requested sort and reports the selection. Its
// context menu and Ctrl+C copy or export the selection; a double-click opens the cell editor.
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

    DataCellDelegate *cellDelegate() const { return m_delegate; }

    // Copy and export of the selected stored rows (staged edits not applied); nothing happens
    // without a selected stored row. Exports propose the name "selection".
    void copySelection(ExportFormat format) const;
    void exportSelection(ExportFormat format);
    // Where exports ask for their file; the desktop's save dialog unless a test sets another.
    void setSaveLocationPrompt(SaveLocationPrompt prompt);
    // The workspace's writer, which keeps an export running when this grid is rebuilt.
    void setFileWrites(ResultFileWrites *writes);
    // The context menu for the current selection; the caller owns it.
    QMenu *contextMenu(QWidget *parent);

    // Opens the editor of one cell in a popup under it; nothing for a position outside the
    // rows and columns. One editor at a time: opening another closes the first. New inputs
    // close it only when its row no longer stands where it was, or its cell now shows another
    // value or allows another kind of edit: work staged or saved on other cells leaves it open.
    void openCellEditor(qint64 row, int column);
    void closeEditPopover();
    bool isCellEditorOpen() const;
    KitPopup *editPopover() const;
    InlineCellEditor *cellEditor() const;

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
    // Shows the host's selection without telling the host, which holds it already.
    void showSelection();
    bool editorStillFits() const;

    UserDefaults &m_defaults;
    const GridSizingLimits m_limits;
    DataTableInputs m_inputs;
    RowStoreTableModel *m_model;
    DataNSTableView *m_table;
    DataCellDelegate *m_delegate;
    QPointer<KitPopup> m_editPopover;
    // The cell the open editor edits, as it stood when the editor opened.
    struct EditedCell
    {
        qint64 row = 0;
        int column = 0;
        std::optional<RowIdentity> identity;
        Row values;
        CellText shown;
        CellEditAccess access;
    };
    std::optional<EditedCell> m_edited;
    SaveLocationPrompt m_savePrompt = systemSaveLocationPrompt();
    QPointer<ResultFileWrites> m_fileWrites;
    std::unique_ptr<ResultExporter> m_exporter;
    QTimer m_pendingFit;
    const std::chrono::milliseconds m_fitDelay;
    std::optional<QList<double>> m_contentNaturalCache;
    // Set while the grid itself gives columns their widths, which are never remembered.
    bool m_isApplyingAutoFit = false;
    bool m_headerPressed = false;
    QSet<int> m_resizedByUser;
};

} // namespace vantorel
