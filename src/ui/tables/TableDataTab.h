#pragma once

#include "core/tables/FilterClause.h"
#include "core/tables/TableDataTabModel.h"
#include "core/workspace/WorkspaceState.h"
#include "core/workspace/WorkspaceTab.h"
#include "ui/results/SaveLocationPrompt.h"
#include "ui/results/StagedWorkBarContent.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class DataGridFooter;
class DataTableView;
class FilterBuilderView;
class KitBusyIndicator;
class KitPopup;
class ResultExportMenu;
class UserDefaults;

// What a table tab is made with besides its workspace and tab.
struct TableDataTabOptions
{
    // Remembered column widths and the copy format; the standard defaults when null.
    UserDefaults *defaults = nullptr;
    // Where exports ask for their file.
    SaveLocationPrompt savePrompt = systemSaveLocationPrompt();
    TableDataTabLimits limits;
};

// The view of one table-data tab: toolbar, filter builder, grid area and paging footer over its
// TableDataTabModel, which owns every task and rule. Shown, it attaches the model to the page
// state its workspace keeps for the tab; hidden, it cancels the model's tasks and leaves that
// page state with the workspace. Main thread only.
class TableDataTab : public QWidget
{
    Q_OBJECT
public:
    using Options = TableDataTabOptions;

    // What the grid area shows.
    enum class GridContent { waiting, errorPanel, loading, grid };

    TableDataTab(WorkspaceStatePtr workspace, const WorkspaceTab &tab, const QString &schema,
                 const QString &table, const QList<FilterClause> &initialFilter,
                 QWidget *parent = nullptr, Options options = {});
    ~TableDataTab() override;

    TableDataTabModel *model() const { return m_model.get(); }
    GridContent gridContent() const;

    // Parts, for tests.
    QLabel *relationIcon() const { return m_icon; }
    QString relationSymbol() const { return m_symbol; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *qualifiedNameLabel() const { return m_qualifiedName; }
    KitBusyIndicator *toolbarProgress() const { return m_toolbarProgress; }
    QToolButton *toolbarCancelButton() const { return m_toolbarCancel; }
    QLabel *durationLabel() const { return m_duration; }
    ResultExportMenu *exportMenu() const { return m_exportMenu; }
    QToolButton *addRowButton() const { return m_addRow; }
    QToolButton *refreshButton() const { return m_refresh; }
    QToolButton *settingsButton() const { return m_settings; }
    KitPopup *settingsPopover() const;
    QLineEdit *pageSizeField() const;
    QPushButton *applyPageSizeButton() const;
    QPushButton *resetColumnWidthsButton() const;
    FilterBuilderView *filterBuilder() const;
    DataTableView *grid() const { return m_grid; }
    DataGridFooter *footer() const;
    QLabel *errorPanelTitle() const { return m_errorTitle; }
    QLabel *errorPanelMessage() const { return m_errorMessage; }
    QPushButton *errorPanelRetry() const { return m_errorRetry; }
    QWidget *errorBanner() const { return m_banner; }
    QLabel *errorBannerMessage() const { return m_bannerMessage; }
    QToolButton *errorBannerRetry() const { return m_bannerRetry; }
    QToolButton *loadingCancelButton() const { return m_loadingCancel; }
    // The bars over the grid while rows are staged for deletion or cells edited; the staged
    // work's controls go into their rows.
    QWidget *pendingDeletesBar() const { return m_pendingDeletes; }
    QWidget *pendingEditsBar() const { return m_pendingEdits; }
    StagedWorkBarContent *pendingDeletesContent() const { return m_deletesContent; }
    StagedWorkBarContent *pendingEditsContent() const { return m_editsContent; }
    // The "Export all rows?" box while it is open.
    QMessageBox *exportConfirmation() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildGridArea();
    QWidget *pendingBar(const QColor &tint, QWidget **bar, StagedWorkBarContent **content,
                        StagedWorkBarContent::Kind kind, const QString &symbol);
    void refreshPendingBars();
    // An error of staged work (a refused commit) is about that work: once nothing is staged
    // any more, neither it nor its Retry is shown.
    void noteStagedWorkError(TableDataPageState *state);
    void dropErrorOfUnstagedWork(TableDataPageState *state);
    QWidget *buildErrorPanel();
    QWidget *buildLoadingView();
    QWidget *buildGridStack();
    void bindPageState();
    void rebuildFilterBuilder(TableDataPageState *state);
    void rebuildFooter(TableDataPageState *state);
    void refreshToolbar();
    void refreshGridArea();
    void refreshGrid();
    void refreshExportMenu();
    // The inspected row, while it is a row of this page, shows its staged values.
    void followInspectedRow();
    void refreshColors();
    void showSettings(bool showing);
    void showExportConfirmation();

    WorkspaceStatePtr m_workspace;
    QString m_schema;
    QString m_table;
    UserDefaults &m_defaults;
    std::unique_ptr<TableDataTabModel> m_model;
    // Parent of the connections to the current page state; replaced with it.
    QPointer<QObject> m_stateBinding;
    std::optional<QString> m_stagedWorkError;
    QString m_symbol;

    QVBoxLayout *m_layout = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_qualifiedName = nullptr;
    KitBusyIndicator *m_toolbarProgress = nullptr;
    QToolButton *m_toolbarCancel = nullptr;
    QLabel *m_duration = nullptr;
    ResultExportMenu *m_exportMenu = nullptr;
    // The window "Export All" was asked in, for a save panel opened after the tab went.
    std::shared_ptr<QPointer<QWidget>> m_exportWindow = std::make_shared<QPointer<QWidget>>();
    QToolButton *m_addRow = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_settings = nullptr;
    QPointer<KitPopup> m_settingsPopover;
    QPointer<QLineEdit> m_pageSizeField;
    QPointer<QPushButton> m_applyPageSize;
    QPointer<QPushButton> m_resetWidths;
    QWidget *m_filterSlot = nullptr;
    QPointer<FilterBuilderView> m_filterBuilder;
    QWidget *m_pendingDeletes = nullptr;
    QWidget *m_pendingDeletesFrame = nullptr;
    QWidget *m_pendingEdits = nullptr;
    QWidget *m_pendingEditsFrame = nullptr;
    StagedWorkBarContent *m_deletesContent = nullptr;
    StagedWorkBarContent *m_editsContent = nullptr;
    QStackedWidget *m_gridArea = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorTitle = nullptr;
    QLabel *m_errorMessage = nullptr;
    QPushButton *m_errorRetry = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QToolButton *m_loadingCancel = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerIcon = nullptr;
    QLabel *m_bannerMessage = nullptr;
    QToolButton *m_bannerRetry = nullptr;
    DataTableView *m_grid = nullptr;
    QWidget *m_footerSlot = nullptr;
    QPointer<DataGridFooter> m_footer;
    QPointer<QMessageBox> m_exportConfirmation;
};

} // namespace vantorel
