/*
 * Lays out one table's data tab and keeps its widgets in step with a TableDataTabModel. User
 * actions go to the model, whose page state signals back, and the refresh methods then read the
 * state afresh and push it into the toolbar, staged-work bars, grid and export menu.
 * bindPageState() is the hinge: whenever the model has another page state it drops the old
 * connections, rebuilds the filter builder and footer, and refreshes the rest. Showing the widget
 * attaches the model, while leaving the tab or destroying it cancels the model's work.
 */
#include "TableDataTab.h"

#include "BarStyle.h"
#include "DataGridFooter.h"
#include "FilterBuilderView.h"
#include "core/app/WorkspaceCommands.h"
#include "core/platform/AppNotifications.h"
#include "core/platform/UserDefaults.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/workspace/TableDataTabWorkspace.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPopup.h"
#include "ui/kit/KitText.h"
#include "ui/results/DataTableView.h"
#include "ui/results/ResultExportMenu.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace vantorel {

namespace {

using LoadingState = TableDataPageState::LoadingState;

constexpr int kToolIcon = 14;
constexpr int kRelationIcon = 18;
constexpr int kPopoverWidth = 240;
constexpr double kHeadline = 13;

// Marks an any-column clause in the filter builder's column menu.
const QString kAnyToken = QString(QChar(0)) + QStringLiteral("__ANY__");

// A widget that paints its own background: the bar material, a tint, a hairline.
class PaintedWidget : public QWidget
{
public:
    using Painter = std::function<void(QWidget *)>;

    // The painter runs on each paint event with the widget itself as argument, so what it captures
    // must live as long as the widget.
    PaintedWidget(Painter painter, QWidget *parent) : QWidget(parent), m_painter(std::move(painter))
    { }

protected:
    void paintEvent(QPaintEvent *) override { m_painter(this); }

private:
    Painter m_painter;
};

// The colour and opacity are captured by value when the widget is made.
QWidget *tinted(const QColor &base, double opacity, QWidget *parent)
{
    return new PaintedWidget(
        [base, opacity](QWidget *self) {
            QPainter painter(self);
            painter.fillRect(self->rect(), KitColors::withOpacity(base, opacity));
        },
        parent);
}

KitBusyIndicator *busyIndicator(QWidget *parent, int width)
{
    return new KitBusyIndicator(QSize(width, 6), KitBusyIndicator::Shape::bar, parent);
}

QToolButton *borderlessButton(const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setIconSize(QSize(kToolIcon, kToolIcon));
    return button;
}

void clearSlot(QWidget *slot)
{
    // findChildren() returns its own list, so deleting the children while walking it is sound. The
    // slot's layout is no widget: it stays, drops the items of the deleted children, and can be
    // filled again.
    for (QWidget *child : slot->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

} // namespace

TableDataTab::TableDataTab(WorkspaceStatePtr workspace, const WorkspaceTab &tab,
                           const QString &schema, const QString &table,
                           const QList<FilterClause> &initialFilter, QWidget *parent,
                           Options options)
    : QWidget(parent),
      m_workspace(std::move(workspace)),
      m_schema(schema),
      m_table(table),
      m_defaults(options.defaults ? *options.defaults : UserDefaults::standard())
{
    setObjectName(QStringLiteral("TableDataTab"));
    // Made before the widgets are connected, since the signal connections below need a model to
    // connect to. The initial filter becomes part of the tab's description, so it is there before
    // the first load.
    m_model = std::make_unique<TableDataTabModel>(
        tableDataTabWorkspace(m_workspace),
        TableDataTabModel::Tab {tab.id, schema, table, CompositeFilter {initialFilter}},
        options.limits);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Made without a parent because buildToolbar(), called next, configures it and moves it into
    // the bar.
    m_exportMenu = new ResultExportMenu(nullptr, options.savePrompt);
    // Exports outlive this view, which a parked tab no longer has.
    if (m_workspace)
        m_exportMenu->exporter().setFileWrites(m_workspace->fileWrites());
    m_layout->addWidget(buildToolbar());
    m_layout->addWidget(new KitDivider(this));
    m_filterSlot = new QWidget(this);
    auto *filterStack = new QVBoxLayout(m_filterSlot);
    filterStack->setContentsMargins(0, 0, 0, 0);
    filterStack->setSpacing(0);
    m_layout->addWidget(m_filterSlot);
    // pendingBar() fills m_pendingDeletes and m_deletesContent through its pointer arguments, so
    // the button connections further down have to come after both calls.
    m_pendingDeletesFrame
        = pendingBar(KitColors::systemRed(false), &m_pendingDeletes, &m_deletesContent,
                     StagedWorkBarContent::Kind::deletes, QStringLiteral("trash.fill"));
    m_layout->addWidget(m_pendingDeletesFrame);
    m_pendingEditsFrame = pendingBar(KitColors::systemBlue(false), &m_pendingEdits, &m_editsContent,
                                     StagedWorkBarContent::Kind::edits, QStringLiteral("pencil"));
    m_layout->addWidget(m_pendingEditsFrame);
    connect(m_deletesContent->cancelButton(), &QPushButton::clicked, this,
            [this] { m_model->discardStagedDeletes(); });
    connect(m_deletesContent->confirmButton(), &QPushButton::clicked, this,
            [this] { m_model->commitDeletes(); });
    connect(m_editsContent->cancelButton(), &QPushButton::clicked, this,
            [this] { m_model->discardPendingEdits(); });
    connect(m_editsContent->confirmButton(), &QPushButton::clicked, this,
            [this] { m_model->commitEdits(); });
    m_layout->addWidget(buildGridArea(), 1);
    m_footerSlot = new QWidget(this);
    auto *footerStack = new QVBoxLayout(m_footerSlot);
    footerStack->setContentsMargins(0, 0, 0, 0);
    footerStack->setSpacing(0);
    m_layout->addWidget(m_footerSlot);

    // The rows of "Export All" arrive after the fetch, which the tab may not outlive: the save
    // panel then opens over the window the export was asked in and the workspace writes it.
    m_model->setExportSink([self = QPointer<TableDataTab>(this), window = m_exportWindow,
                            prompt = options.savePrompt,
                            writes = QPointer<ResultFileWrites>(
                                m_workspace ? m_workspace->fileWrites() : nullptr)](
                               const QStringList &names, const RowStore &rows,
                               ExportFormat format, const QString &suggestedName) {
        // While the tab lives, its own exporter asks for the place and saves. The rest of the sink
        // is for a tab that was destroyed before the rows came.
        if (self) {
            self->m_exportMenu->exporter().saveExportWithPanel(names, rows, format,
                                                               suggestedName);
            return;
        }
        // Without the workspace's file writer nothing could carry out the save, so the user is not
        // asked for a path.
        if (!writes)
            return;
        // window refers to the same slot that the toolbar's export action fills, so this sink,
        // made once here, still reads the window of the latest request.
        const std::optional<QString> path
            = prompt(*window, SaveLocationRequest::forExport(format, suggestedName));
        // A missing or empty path writes nothing.
        if (path && !path->isEmpty())
            writes->start(*path, format, names, rows);
    });
    connect(m_model.get(), &TableDataTabModel::pageStateChanged, this,
            &TableDataTab::bindPageState);
    // The selection feeds two widgets: the export menu needs it for its selected rows and the grid
    // to show it.
    connect(m_model.get(), &TableDataTabModel::selectedOffsetsChanged, this,
            &TableDataTab::refreshExportMenu);
    connect(m_model.get(), &TableDataTabModel::selectedOffsetsChanged, this,
            &TableDataTab::refreshGrid);
    connect(m_model.get(), &TableDataTabModel::showingSettingsChanged, this,
            [this] { showSettings(m_model->showingSettings()); });
    connect(m_model.get(), &TableDataTabModel::pendingExportFormatChanged, this,
            &TableDataTab::showExportConfirmation);
    connect(m_workspace.get(), &WorkspaceState::readOnlyChanged, this,
            &TableDataTab::refreshToolbar);
    connect(m_workspace.get(), &WorkspaceState::readOnlyChanged, this, &TableDataTab::refreshGrid);
    // The comparison is between optionals, so a workspace with no selected tab makes the builder
    // inactive rather than matching this tab.
    connect(m_workspace.get(), &WorkspaceState::selectedTabIDChanged, this, [this] {
        if (m_filterBuilder)
            m_filterBuilder->setActive(m_workspace->selectedTabID()
                                       == std::optional(m_model->tab()->id));
    });
    // The notification source is shared by the whole application, so the handler filters by name
    // before it passes the payload to the model.
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            [this](const QString &name, const QVariantMap &payload) {
                if (name == WorkspaceNotification::workspaceRefresh)
                    m_model->onWorkspaceRefresh(payload);
            });
    // Both calls need all the widgets built. The colours come first, as they set the icons.
    // Binding then shows whatever page state the model already has, or the waiting page if it has
    // none.
    refreshColors();
    bindPageState();
}

TableDataTab::~TableDataTab()
{
    // The popover is a child widget and is destroyed by the QWidget destructor, after the m_model
    // member is gone. Its hide callback uses the model, so it is cut off here.
    if (m_settingsPopover)
        m_settingsPopover->onHide = nullptr;
    // The model's tasks end before the widgets they update.
    m_model->cancelAll();
}

QWidget *TableDataTab::buildToolbar()
{
    auto *bar = new PaintedWidget([](QWidget *self) { BarStyle::paint(self, false); }, this);
    bar->setObjectName(QStringLiteral("tableToolbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    m_icon = new QLabel(bar);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto *title = new QVBoxLayout;
    title->setSpacing(0);
    m_name = new QLabel(m_table, bar);
    // Table and schema names are data, so plain text keeps a name that looks like markup from
    // being rendered as rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(KitFonts::system(kHeadline, QFont::DemiBold));
    m_qualifiedName = new QLabel(m_schema + QLatin1Char('.') + m_table, bar);
    m_qualifiedName->setTextFormat(Qt::PlainText);
    m_qualifiedName->setFont(KitFonts::monospaced(KitFonts::kCaption));
    m_qualifiedName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title->addWidget(m_name);
    title->addWidget(m_qualifiedName);
    row->addLayout(title);
    row->addStretch(1);

    // The progress bar and the Cancel button beside it are shown and hidden by refreshToolbar()
    // while a page loads over rows already on show.
    m_toolbarProgress = busyIndicator(bar, 48);
    row->addWidget(m_toolbarProgress, 0, Qt::AlignVCenter);
    m_toolbarCancel = borderlessButton(QStringLiteral("Cancel the running query"), bar);
    m_toolbarCancel->setText(QStringLiteral("Cancel"));
    m_toolbarCancel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbarCancel->setFont(KitFonts::system(KitFonts::kCaption + 1));
    connect(m_toolbarCancel, &QToolButton::clicked, this, [this] { m_model->cancelRunning(); });
    row->addWidget(m_toolbarCancel, 0, Qt::AlignVCenter);

    m_duration = new QLabel(bar);
    m_duration->setFont(KitFonts::monospaced(KitFonts::kCaption));
    row->addWidget(m_duration, 0, Qt::AlignVCenter);

    m_exportMenu->setParent(bar);
    m_exportMenu->setSuggestedName(m_table);
    // The window is noted before the request is made, because the rows may arrive when this tab no
    // longer exists and the save panel still needs a window to open over.
    m_exportMenu->setExportAll([this](ExportFormat format) {
        *m_exportWindow = window();
        m_model->requestExport(format);
    });
    row->addWidget(m_exportMenu, 0, Qt::AlignVCenter);

    m_addRow = new QToolButton(bar);
    m_addRow->setText(QStringLiteral("Add row"));
    m_addRow->setToolTip(QStringLiteral("Add a new row"));
    m_addRow->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addRow->setIconSize(QSize(kToolIcon - 2, kToolIcon - 2));
    m_addRow->setFont(KitFonts::system(KitFonts::kCaption + 1));
    connect(m_addRow, &QToolButton::clicked, this, [this] { m_model->addRow(); });
    row->addWidget(m_addRow, 0, Qt::AlignVCenter);

    m_refresh = borderlessButton(QStringLiteral("Refresh"), bar);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_model->refresh(); });
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);

    m_settings = borderlessButton(QStringLiteral("Settings"), bar);
    // The click only changes the model. The popover opens or closes when showingSettingsChanged
    // comes back to showSettings(), so the model's flag stays the one source of truth.
    connect(m_settings, &QToolButton::clicked, this, [this] { m_model->toggleSettings(); });
    row->addWidget(m_settings, 0, Qt::AlignVCenter);
    return bar;
}

// Builds one staged-work bar and hands its parts back through bar and content, which must both be
// valid pointers. The caller gets the frame, which is the widget to show or hide.
QWidget *TableDataTab::pendingBar(const QColor &tint, QWidget **bar, StagedWorkBarContent **content,
                                  StagedWorkBarContent::Kind kind, const QString &symbol)
{
    // The bar, and a divider under it, shown and hidden together.
    auto *frame = new QWidget(this);
    auto *stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    *bar = tinted(tint, 0.10, frame);
    auto *row = new QHBoxLayout(*bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    *content = new StagedWorkBarContent(kind, symbol, *bar);
    row->addWidget(*content, 1, Qt::AlignVCenter);
    stack->addWidget(*bar);
    stack->addWidget(new KitDivider(frame));
    // Starts hidden; refreshPendingBars() shows it once something is staged.
    frame->hide();
    return frame;
}

void TableDataTab::refreshPendingBars()
{
    // Each bar is shown for its own kind of work. With two rows staged for deletion and no edits,
    // the deletes bar shows a count of 2 and the edits bar stays hidden. Without a page state both
    // are hidden and their old counts are left alone.
    const TableDataPageState *state = m_model->pageState().get();
    m_pendingDeletesFrame->setVisible(state && !state->pendingDeleteOffsets().isEmpty());
    m_pendingEditsFrame->setVisible(state && !state->pendingEdits().isEmpty());
    if (state) {
        m_deletesContent->setCount(state->pendingDeleteOffsets().size());
        m_editsContent->setCount(state->pendingEdits().size());
    }
}

QWidget *TableDataTab::buildGridArea()
{
    // The order in which the pages are added must match the values of GridContent, because
    // refreshGridArea() uses int(gridContent()) as the page index: waiting, error panel, loading,
    // grid. A new page needs its enum value at the same position.
    m_gridArea = new QStackedWidget(this);
    auto *waiting = new QWidget(m_gridArea);
    auto *waitingStack = new QVBoxLayout(waiting);
    waitingStack->addWidget(busyIndicator(waiting, 120), 0, Qt::AlignCenter);
    m_gridArea->addWidget(waiting);
    m_gridArea->addWidget(buildErrorPanel());
    m_gridArea->addWidget(buildLoadingView());
    m_gridArea->addWidget(buildGridStack());
    return m_gridArea;
}

QWidget *TableDataTab::buildErrorPanel()
{
    auto *panel = new QWidget(m_gridArea);
    panel->setObjectName(QStringLiteral("tableErrorPanel"));
    auto *stack = new QVBoxLayout(panel);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(10);
    stack->addStretch(1);
    m_errorIcon = new QLabel(panel);
    m_errorTitle = new QLabel(QStringLiteral("Query failed"), panel);
    m_errorTitle->setFont(KitFonts::system(KitFonts::kCallout, QFont::Bold));
    m_errorMessage = new QLabel(panel);
    // The message is shown as plain text, so characters such as < in it appear as they are.
    m_errorMessage->setTextFormat(Qt::PlainText);
    m_errorMessage->setWordWrap(true);
    m_errorMessage->setAlignment(Qt::AlignCenter);
    m_errorMessage->setFont(KitFonts::system(KitFonts::kCaption + 1));
    m_errorMessage->setContentsMargins(16, 0, 16, 0);
    m_errorRetry = new QPushButton(QStringLiteral("Retry"), panel);
    m_errorRetry->setDefault(true);
    // Retry is the same refresh as the toolbar's button, and the banner's Retry calls it too.
    connect(m_errorRetry, &QPushButton::clicked, this, [this] { m_model->refresh(); });
    stack->addWidget(m_errorIcon, 0, Qt::AlignHCenter);
    stack->addWidget(m_errorTitle, 0, Qt::AlignHCenter);
    // Full width, so a long message wraps across the panel rather than into a narrow column.
    stack->addWidget(m_errorMessage);
    stack->addWidget(m_errorRetry, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return panel;
}

QWidget *TableDataTab::buildLoadingView()
{
    auto *view = new QWidget(m_gridArea);
    view->setObjectName(QStringLiteral("tableLoadingView"));
    auto *stack = new QVBoxLayout(view);
    stack->setSpacing(12);
    stack->addStretch(1);
    stack->addWidget(busyIndicator(view, 120), 0, Qt::AlignHCenter);
    m_loadingLabel = new QLabel(QStringLiteral("Loading…"), view);
    stack->addWidget(m_loadingLabel, 0, Qt::AlignHCenter);
    // The first load has its own Cancel here, since the toolbar's is visible only during a page
    // load. Both end in cancelRunning().
    m_loadingCancel = new QToolButton(view);
    m_loadingCancel->setText(QStringLiteral("Cancel"));
    m_loadingCancel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_loadingCancel->setIconSize(QSize(kToolIcon - 4, kToolIcon - 4));
    m_loadingCancel->setFont(KitFonts::system(KitFonts::kCaption + 1));
    connect(m_loadingCancel, &QToolButton::clicked, this, [this] { m_model->cancelRunning(); });
    stack->addWidget(m_loadingCancel, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return view;
}

QWidget *TableDataTab::buildGridStack()
{
    auto *gridStack = new QWidget(m_gridArea);
    auto *stack = new QVBoxLayout(gridStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The banner sits above the grid, for an error that comes while there are rows to keep
    // showing. With no rows the error panel takes the whole area instead.
    m_banner = tinted(KitColors::systemRed(false), 0.12, gridStack);
    m_banner->setObjectName(QStringLiteral("tableErrorBanner"));
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(8, 8, 8, 8);
    banner->setSpacing(8);
    m_bannerIcon = new QLabel(m_banner);
    banner->addWidget(m_bannerIcon, 0, Qt::AlignVCenter);
    m_bannerMessage = new QLabel(m_banner);
    m_bannerMessage->setTextFormat(Qt::PlainText);
    m_bannerMessage->setWordWrap(true);
    m_bannerMessage->setFont(KitFonts::system(KitFonts::kCaption + 1));
    // At most two lines of the message.
    m_bannerMessage->setMaximumHeight(2 * m_bannerMessage->fontMetrics().lineSpacing());
    banner->addWidget(m_bannerMessage, 1, Qt::AlignVCenter);
    m_bannerRetry = new QToolButton(m_banner);
    m_bannerRetry->setAutoRaise(true);
    m_bannerRetry->setText(QStringLiteral("Retry"));
    m_bannerRetry->setFont(KitFonts::system(KitFonts::kCaption + 1));
    connect(m_bannerRetry, &QToolButton::clicked, this, [this] { m_model->refresh(); });
    banner->addWidget(m_bannerRetry, 0, Qt::AlignVCenter);
    stack->addWidget(m_banner);

    m_grid = new DataTableView(m_defaults, gridStack);
    // The grid gets the workspace's file writer, as the export menu does, so that its writes are
    // held by the workspace and not by this view.
    if (m_workspace)
        m_grid->setFileWrites(m_workspace->fileWrites());
    stack->addWidget(m_grid, 1);
    return gridStack;
}

KitPopup *TableDataTab::settingsPopover() const
{
    return m_settingsPopover;
}

QLineEdit *TableDataTab::pageSizeField() const
{
    return m_pageSizeField;
}

QPushButton *TableDataTab::applyPageSizeButton() const
{
    return m_applyPageSize;
}

QPushButton *TableDataTab::resetColumnWidthsButton() const
{
    return m_resetWidths;
}

FilterBuilderView *TableDataTab::filterBuilder() const
{
    return m_filterBuilder;
}

DataGridFooter *TableDataTab::footer() const
{
    return m_footer;
}

QMessageBox *TableDataTab::exportConfirmation() const
{
    return m_exportConfirmation;
}

TableDataTab::GridContent TableDataTab::gridContent() const
{
    const TableDataPageState *state = m_model->pageState().get();
    // The order of the tests decides the page. No state means waiting. An error takes the whole
    // area only when there are no rows, and it wins over a first load. An error with rows, say a
    // failed refresh of 200 loaded rows, falls through to the grid, where the banner reports it. A
    // page load also keeps the grid, with its progress in the toolbar.
    if (!state)
        return GridContent::waiting;
    if (state->error() && state->rows().isEmpty())
        return GridContent::errorPanel;
    if (state->loading() == LoadingState::initial)
        return GridContent::loading;
    return GridContent::grid;
}

void TableDataTab::bindPageState()
{
    // The binding object is the context of every connection made to the old page state below, so
    // deleting it disconnects them all at once and no old signal can refresh the new page.
    delete m_stateBinding;
    // The noted error belonged to the old page's staged work and must not be matched against the
    // new page's.
    m_stagedWorkError.reset();
    TableDataPageState *state = m_model->pageState().get();
    // The filter builder and footer hold the state pointer in their callbacks, so they are
    // replaced along with the state instead of being refreshed.
    rebuildFilterBuilder(state);
    rebuildFooter(state);
    if (state) {
        m_stateBinding = new QObject(this);
        QObject *binding = m_stateBinding;
        for (auto signal : {&TableDataPageState::loadingChanged, &TableDataPageState::errorChanged,
                            &TableDataPageState::rowsChanged})
            connect(state, signal, binding, [this] { refreshGridArea(); });
        // ctidValuesChanged is among these because whether "Add row" shows is asked of the model
        // again at each toolbar refresh.
        for (auto signal :
             {&TableDataPageState::loadingChanged, &TableDataPageState::lastDurationMSChanged,
              &TableDataPageState::columnsChanged, &TableDataPageState::ctidValuesChanged})
            connect(state, signal, binding, [this] { refreshToolbar(); });
        for (auto signal :
             {&TableDataPageState::columnsChanged, &TableDataPageState::rowsChanged,
              &TableDataPageState::sortChanged, &TableDataPageState::pendingEditsChanged,
              &TableDataPageState::pendingDeleteOffsetsChanged,
              &TableDataPageState::ctidValuesChanged, &TableDataPageState::loadingChanged})
            connect(state, signal, binding, [this] { refreshGrid(); });
        for (auto signal : {&TableDataPageState::columnsChanged, &TableDataPageState::rowsChanged})
            connect(state, signal, binding, [this] { refreshExportMenu(); });
        // The stale error goes first, then the bars take their new counts, and last the row
        // inspector is given the row's values with the change in them.
        for (auto signal : {&TableDataPageState::pendingEditsChanged,
                            &TableDataPageState::pendingDeleteOffsetsChanged})
            connect(state, signal, binding, [this, state] {
                dropErrorOfUnstagedWork(state);
                refreshPendingBars();
                followInspectedRow();
            });
        connect(state, &TableDataPageState::errorChanged, binding,
                [this, state] { noteStagedWorkError(state); });
        // New columns go into the existing builder; rebuilding it would throw away the state of
        // its widgets.
        connect(state, &TableDataPageState::columnsChanged, binding, [this, state] {
            if (m_filterBuilder)
                m_filterBuilder->setColumns(state->columns());
        });
        connect(state, &TableDataPageState::filterChanged, binding, [this] {
            if (m_filterBuilder)
                m_filterBuilder->refresh();
        });
    }
    // The new state may have reached its present values before it was connected, and without a
    // state no signal will come at all, so everything is refreshed once by hand.
    refreshToolbar();
    refreshGridArea();
    refreshGrid();
    refreshExportMenu();
    refreshPendingBars();
}

void TableDataTab::noteStagedWorkError(TableDataPageState *state)
{
    // Notes an error only if it arrives while edits or deletes are staged, since it may then be
    // about them. An error that is cleared, or one that comes with nothing staged, empties the
    // note.
    const bool staged
        = !state->pendingEdits().isEmpty() || !state->pendingDeleteOffsets().isEmpty();
    m_stagedWorkError = staged ? state->error() : std::nullopt;
}

void TableDataTab::dropErrorOfUnstagedWork(TableDataPageState *state)
{
    // Runs whenever the staged work changes and acts only when none is left. If edits were
    // discarded but a delete is still staged, the error stays on show.
    if (!m_stagedWorkError || !state->pendingEdits().isEmpty()
        || !state->pendingDeleteOffsets().isEmpty())
        return;
    // Compared before the reset, which would otherwise leave nothing to compare with. For example,
    // a commit of one edit fails and its error is noted; discarding the edit empties both lists,
    // the state still has that error, and it is cleared. A different error is left in place.
    const bool same = state->error() == m_stagedWorkError;
    m_stagedWorkError.reset();
    if (same)
        state->setError(std::nullopt);
}

void TableDataTab::rebuildFilterBuilder(TableDataPageState *state)
{
    // The old builder is deleted at once, so it cannot call back with the old state pointer while
    // the new one is made.
    clearSlot(m_filterSlot);
    m_filterSlot->setVisible(state);
    if (!state)
        return;
    FilterBuilderView::Config config;
    config.columns = state->columns();
    if (SchemaIndexStore *store = m_workspace->schemaStore())
        config.enumValuesByQualifiedName = store->enumValuesByQualifiedName();
    // The builder reads and writes the page state's filter directly through this pair. Editing a
    // clause changes only that filter; the model is asked to act on it by onApply and onClear.
    config.filter = {[state] { return state->filter(); },
                     [state](const CompositeFilter &filter) {
                         state->setFilter(filter);
                     }};
    // Set here for the start and kept current by the selectedTabIDChanged handler in the
    // constructor.
    config.isActive = m_workspace->selectedTabID() == std::optional(m_model->tab()->id);
    config.dialect = m_workspace->session() ? m_workspace->session()->dialect() : nullptr;
    // A tab opened with a filter already in place starts with the builder open, so the user can
    // see why rows are missing.
    config.expanded = !state->filter().clauses.isEmpty();
    config.onApply = [this] {
        m_model->applyFilter();
    };
    config.onClear = [this] {
        m_model->clearFilter();
    };
    config.anyToken = kAnyToken;
    m_filterBuilder = new FilterBuilderView(std::move(config), m_filterSlot);
    m_filterSlot->layout()->addWidget(m_filterBuilder);
    m_filterSlot->layout()->addWidget(new KitDivider(m_filterSlot));
}

void TableDataTab::rebuildFooter(TableDataPageState *state)
{
    // As with the filter builder, the old footer goes first because its actions hold the previous
    // state pointer.
    clearSlot(m_footerSlot);
    m_footerSlot->setVisible(state);
    if (!state)
        return;
    TableDataTabModel *model = m_model.get();
    DataGridFooter::Actions actions;
    // The page index is read when the button is pressed, not when the footer is built, so the
    // footer needs no rebuilding after a page change.
    actions.onPrev = [model, state] {
        model->goToPage(state->pageIndex() - 1);
    };
    actions.onNext = [model, state] {
        model->goToPage(state->pageIndex() + 1);
    };
    actions.onFirst = [model] {
        model->goToPage(0);
    };
    actions.onLast = [model, state] {
        // Page indexes start at 0, so five pages give index 4. A page count of 0 would give -1,
        // which the lower bound turns into 0.
        model->goToPage(std::max<qint64>(state->pageCount() - 1, 0));
    };
    actions.onGoToPage = [model](qint64 page) {
        model->goToPage(page);
    };
    m_footerSlot->layout()->addWidget(new KitDivider(m_footerSlot));
    m_footer = new DataGridFooter(state, std::move(actions), m_footerSlot);
    m_footerSlot->layout()->addWidget(m_footer);
}

void TableDataTab::refreshToolbar()
{
    const TableDataPageState *state = m_model->pageState().get();
    const bool dark = KitColors::isDark(this);
    const QString symbol = TableDataTabModel::relationSymbol(
        state ? std::optional(state->relationKind()) : std::nullopt);
    // The icon is drawn again only if the symbol changed or the pixmap was emptied.
    // refreshColors() relies on the second case to get the same symbol in new colours.
    if (symbol != m_symbol || m_icon->pixmap().isNull()) {
        m_symbol = symbol;
        m_icon->setPixmap(BarStyle::symbol(symbol, kRelationIcon, KitColors::accent(dark))
                              .pixmap(kRelationIcon, kRelationIcon));
    }
    // Only a page load counts here. The first load has a page of its own in the grid area, with
    // its own indicator and Cancel button.
    const bool pageLoading = state && state->loading() == LoadingState::pageLoading;
    m_toolbarProgress->setVisible(pageLoading);
    m_toolbarCancel->setVisible(pageLoading);
    const std::optional<qint64> duration = state ? state->lastDurationMS() : std::nullopt;
    // With no duration the label is hidden and its old text does not matter.
    m_duration->setVisible(duration.has_value());
    if (duration)
        m_duration->setText(QString::number(*duration) + QStringLiteral(" ms"));
    m_exportMenu->setVisible(state);
    m_addRow->setVisible(m_model->showsAddRow());
    m_refresh->setEnabled(state);
}

void TableDataTab::refreshGridArea()
{
    // Relies on buildGridArea() adding its pages in the order of GridContent.
    m_gridArea->setCurrentIndex(int(gridContent()));
    const TableDataPageState *state = m_model->pageState().get();
    const QString error = state && state->error() ? *state->error() : QString();
    // A cancelled load arrives as an error with a fixed message. The title tells it from a failure
    // by comparing that text, so the model's message must not be altered on its way here.
    m_errorTitle->setText(error == TableDataTabModel::loadCancelledMessage()
                              ? QStringLiteral("Load cancelled")
                              : QStringLiteral("Query failed"));
    m_errorMessage->setText(error);
    // The banner belongs to the grid page, so although it is set visible for any error, it appears
    // only when that page is current. The error panel never shows together with it.
    m_banner->setVisible(state && state->error());
    m_bannerMessage->setText(error);
}

void TableDataTab::refreshGrid()
{
    const TableDataPageState *state = m_model->pageState().get();
    // Builds the grid's whole input anew at every call, so no field can be left over from an
    // earlier page. Without a page state the columns, rows and selection keep their defaults, but
    // the callbacks are still set.
    DataTableInputs inputs;
    inputs.defaultCopyFormat = DefaultCopyFormat::read(m_defaults);
    inputs.widthStoreKey = m_model->gridWidthsKey();
    if (SchemaIndexStore *store = m_workspace->schemaStore())
        inputs.enumValuesByQualifiedName = store->enumValuesByQualifiedName();
    if (state) {
        inputs.columns = state->columns();
        inputs.rows = RowStore::fromRows(state->rows());
        // The staged deletes, staged edits and selection are handed over beside the rows, not
        // merged into them, so the rows given here remain those of the page state.
        inputs.pendingDelete = state->pendingDeleteOffsets();
        inputs.pendingEdits = state->pendingEdits();
        inputs.sort = state->sort();
        inputs.selection = m_model->selectedOffsets();
        // The grid keeps this function, which may outlast the page state. The guarded pointer
        // makes a late call answer with no identity instead of reading a destroyed object.
        const QPointer<TableDataPageState> page(m_model->pageState().get());
        inputs.rowIdentity = [page](qint64 position) {
            return page ? page->rowIdentity(position) : std::nullopt;
        };
    }
    inputs.isEditable = m_model->isEditable();
    inputs.readOnlyReason = m_model->readOnlyReason();
    // The callbacks capture the model's bare pointer, so they may be called only while this tab's
    // model lives. The model decides what each action does; its signals then bring the result back
    // here.
    TableDataTabModel *model = m_model.get();
    inputs.onRowSelected = [model](std::optional<qint64> row) {
        model->rowSelected(row);
    };
    inputs.onFKNavigate = [model](int column, qint64 row) {
        model->followForeignKey(column, row);
    };
    inputs.onDeleteKey = [model] {
        model->stageDeletes();
    };
    inputs.onCommit = [model] {
        model->commit();
    };
    inputs.onCancel = [model] {
        model->cancelPending();
    };
    inputs.onCellEdited = [model](qint64 row, int column, const CellText &value) {
        model->cellEdited(row, column, value);
    };
    inputs.onSortChange = [model](const std::optional<SortKey> &sort) {
        model->setSort(sort);
    };
    inputs.onSelectionChanged = [model](const QSet<qint64> &rows) {
        model->selectionChanged(rows);
    };
    m_grid->setInputs(std::move(inputs));
}

void TableDataTab::followInspectedRow()
{
    const TableDataPageState *state = m_model->pageState().get();
    const std::optional<InspectedRowSnapshot> &inspected = m_workspace->inspectedRow();
    // The inspected row is followed only if it has an identity, belongs to this schema and table,
    // and this tab is the selected one. Another tab on the same table must not overwrite the
    // inspector with its own staged values.
    if (!state || !inspected || !inspected->identity || inspected->schema != state->schema()
        || inspected->table != state->table()
        || m_workspace->selectedTabID() != std::optional(m_model->tab()->id))
        return;
    // The row is looked up by identity and not by the snapshot's position. If the page does not
    // have it, the inspector is left as it is.
    const std::optional<qint64> index = state->rowIndex(*inspected->identity);
    if (!index)
        return;
    // Works on a copy, because inspected refers to the workspace's own snapshot, which
    // setInspectedRow() replaces. The copy also carries over the fields that do not change.
    InspectedRowSnapshot followed = *inspected;
    // Starts from the page's row each time rather than from the snapshot's values, so an edit that
    // was discarded does not linger in the inspector.
    followed.values
        = state->stagedWork()->withStagedValues(*inspected->identity, state->rows().at(*index));
    m_workspace->setInspectedRow(followed);
}

void TableDataTab::refreshExportMenu()
{
    const TableDataPageState *state = m_model->pageState().get();
    QStringList names;
    if (state) {
        for (const ColumnInfo &column : state->columns())
            names.append(column.name);
    }
    // With no page state the menu gets empty names and rows, which clears those of the earlier
    // page.
    m_exportMenu->setColumnNames(names);
    m_exportMenu->setAllRows(RowStore::fromRows(state ? state->rows() : QList<Row>()));
    // The offsets refer to positions in the rows set just above, so rows and selection are always
    // given together.
    m_exportMenu->setSelectedOffsets(m_model->selectedOffsets());
}

void TableDataTab::refreshColors()
{
    // Icons and label colours are fixed when they are set and do not follow the palette, so each
    // one is made again here for the light or dark look.
    const bool dark = KitColors::isDark(this);
    const QColor secondary = KitColors::secondary(dark);
    const QColor red = KitColors::systemRed(dark);
    m_deletesContent->setTint(red);
    m_editsContent->setTint(KitColors::systemBlue(dark));
    BarStyle::setTextColor(m_qualifiedName, secondary);
    BarStyle::setTextColor(m_duration, secondary);
    BarStyle::setTextColor(m_errorMessage, secondary);
    m_toolbarCancel->setIcon(
        BarStyle::symbol(QStringLiteral("stop.fill"), kToolIcon - 4, KitColors::primary(dark)));
    m_loadingCancel->setIcon(
        BarStyle::symbol(QStringLiteral("stop.fill"), kToolIcon - 4, KitColors::primary(dark)));
    m_addRow->setIcon(
        BarStyle::symbol(QStringLiteral("plus"), kToolIcon - 2, KitColors::primary(dark)));
    m_refresh->setIcon(
        BarStyle::symbol(QStringLiteral("arrow.clockwise"), kToolIcon, KitColors::primary(dark)));
    m_settings->setIcon(
        BarStyle::symbol(QStringLiteral("gearshape"), kToolIcon, KitColors::primary(dark)));
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const int large = int(KitFonts::kLargeTitle * 1.2);
    m_errorIcon->setPixmap(BarStyle::symbol(warning, large, red).pixmap(large, large));
    m_bannerIcon->setPixmap(BarStyle::symbol(warning, kToolIcon, red).pixmap(kToolIcon, kToolIcon));
    // An empty pixmap makes the refreshToolbar() call below draw the relation icon again. Without
    // it the unchanged symbol would keep the old accent colour.
    m_icon->setPixmap(QPixmap());
    refreshToolbar();
}

void TableDataTab::showSettings(bool showing)
{
    // Called for each change of the model's showing flag and safe to repeat: hiding without a
    // popover does nothing, and showing with one open keeps it.
    if (!showing) {
        if (m_settingsPopover) {
            // The callback is removed before closing, or the close would report back to the model
            // a change that came from it.
            m_settingsPopover->onHide = nullptr;
            m_settingsPopover->close();
            // Deletion waits for the event loop, since this can run from within the popover's own
            // hiding.
            m_settingsPopover->deleteLater();
        }
        return;
    }
    if (m_settingsPopover)
        return;
    auto *popover = new KitPopup(m_settings);
    popover->setObjectName(QStringLiteral("tableSettingsPopover"));
    popover->setFixedWidth(kPopoverWidth);
    auto *stack = new QVBoxLayout(popover);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("Page size"), popover);
    title->setFont(KitFonts::system(KitFonts::kCaption, QFont::Bold));
    stack->addWidget(title);
    auto *entry = new QHBoxLayout;
    m_pageSizeField = new QLineEdit(m_model->pageSizeText(), popover);
    m_pageSizeField->setPlaceholderText(QStringLiteral("Rows per page"));
    // textEdited fires for typing but not for setText(), so only the user's input reaches the
    // model. The model therefore holds the current text, and Return and Apply both call
    // applyPageSize() without passing it.
    connect(m_pageSizeField, &QLineEdit::textEdited, m_model.get(),
            &TableDataTabModel::setPageSizeText);
    connect(m_pageSizeField, &QLineEdit::returnPressed, m_model.get(),
            &TableDataTabModel::applyPageSize);
    entry->addWidget(m_pageSizeField, 1);
    m_applyPageSize = new QPushButton(QStringLiteral("Apply"), popover);
    m_applyPageSize->setDefault(true);
    connect(m_applyPageSize, &QPushButton::clicked, m_model.get(),
            &TableDataTabModel::applyPageSize);
    entry->addWidget(m_applyPageSize);
    stack->addLayout(entry);
    auto *suggested = new QLabel(QStringLiteral("Suggested: 100, 200, 500, 1000"), popover);
    suggested->setFont(KitFonts::system(KitFonts::kMiniCaption));
    BarStyle::setTextColor(suggested, KitColors::secondary(KitColors::isDark(this)));
    stack->addWidget(suggested);
    stack->addWidget(new KitDivider(popover));
    m_resetWidths = new QPushButton(QStringLiteral("Reset column widths"), popover);
    m_resetWidths->setFont(KitFonts::system(KitFonts::kCaption + 1));
    // Passes the same defaults that the grid was built with, so that the reset and the grid work
    // on one store.
    connect(m_resetWidths, &QPushButton::clicked, this,
            [this] { m_model->resetColumnWidths(m_defaults); });
    stack->addWidget(m_resetWidths, 0, Qt::AlignLeft);
    // Closing the popover by any means ends the model's showing.
    popover->onHide = [this] {
        m_model->setShowingSettings(false);
    };
    m_settingsPopover = popover;
    popover->showBelowOwner();
    // The field takes the focus after the popover is shown, so a page size can be typed at once.
    m_pageSizeField->setFocus();
}

void TableDataTab::showExportConfirmation()
{
    // Runs on each change of the pending format. When the format is gone, a box still open is
    // closed, which covers a pending export that ended by some way other than the box.
    if (!m_model->pendingExportFormat()) {
        if (m_exportConfirmation)
            m_exportConfirmation->close();
        return;
    }
    // One box at a time: a further change while it is open leaves it, with its message, as it is.
    if (m_exportConfirmation)
        return;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Export all rows?"));
    box->setText(QStringLiteral("Export all rows?"));
    // The message is read once, when the box is made, and is not updated while the box is open.
    box->setInformativeText(m_model->exportConfirmationMessage());
    KitText::makePlain(box);
    QPushButton *exportButton = box->addButton(QStringLiteral("Export"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return confirms the export; closing the box in another way counts as Cancel in the handler
    // below.
    box->setDefaultButton(exportButton);
    connect(box, &QMessageBox::finished, this, [this, box, exportButton] {
        // Every way of closing the box other than "Export" dismisses the pending export.
        if (box->clickedButton() == exportButton)
            m_model->confirmPendingExport();
        else
            m_model->dismissPendingExport();
    });
    m_exportConfirmation = box;
    // open() returns at once and the box blocks only its window, so the answer arrives later
    // through finished.
    box->open();
}

void TableDataTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Attaching happens on being shown and not in the constructor, so a tab that was built but
    // never shown has not attached its model. It runs again each time the tab returns, after
    // hideEvent() has cancelled its work.
    m_model->attach();
}

void TableDataTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its widgets too; only leaving the tab cancels.
    if (!event->spontaneous())
        m_model->cancelAll();
}

void TableDataTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still building. The banner icon is the
    // last of the widgets that refreshColors() touches to be made, so once it exists they all do.
    if (event->type() == QEvent::PaletteChange && m_bannerIcon)
        refreshColors();
}

} // namespace vantorel
