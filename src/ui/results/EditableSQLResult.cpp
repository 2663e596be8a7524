/*
 * Shows one editable query result under a header bar, with one bar for staged deletes and one for
 * staged edits, and keeps the workspace's inspected row in step with it. EditableResultState holds
 * the rows, sort, selection and staged work. Button clicks and grid callbacks go into that state,
 * its changed signal runs refresh, and refresh fills the header, the bars and the grid from it
 * again. The workspace is kept weakly and locked before use, and once it is gone the grid is
 * read-only.
 */
#include "EditableSQLResult.h"

#include "DataTableView.h"
#include "ResultExportMenu.h"
#include "SortStatusLabel.h"

#include "core/platform/UuidText.h"
#include "core/results/DefaultCopyFormat.h"
#include "core/results/StagedWorkText.h"
#include "core/schema/SchemaIndexStore.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/tables/BarStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Builds the hooks through which the state reaches the workspace. With a null workspace the
// session is null, console entries are dropped and the host reads as read-only.
EditableResultHost hostOf(const std::shared_ptr<WorkspaceState> &workspace)
{
    // The commits may outlive the workspace: everything is reached weakly.
    const std::weak_ptr<WorkspaceState> weak = workspace;
    EditableResultHost host;
    // The session is taken once, here, while the read-only flag below is asked for again at each
    // call.
    host.session = workspace ? workspace->session() : nullptr;
    host.console = [weak](const ConsoleEntry &entry) {
        if (const auto alive = weak.lock())
            alive->appendConsole(entry);
    };
    host.readOnly = [weak] {
        const auto alive = weak.lock();
        return !alive || alive->readOnly();
    };
    return host;
}

} // namespace

// Makes a fresh state and hands it to the other constructor, which builds the whole view. That one
// sets m_shown to true for kept states, so the body here has to set it back to false afterwards,
// or the first show would not sort the rows.
EditableSQLResult::EditableSQLResult(QueryResult result, EditableResult editable,
                                     std::shared_ptr<WorkspaceState> workspace,
                                     std::function<void()> onRefresh, UserDefaults &defaults,
                                     QWidget *parent)
    : EditableSQLResult(
        std::make_shared<EditableResultState>(std::move(result), std::move(editable),
                                              hostOf(workspace), std::move(onRefresh)),
        workspace, defaults, parent)
{
    // A fresh state is put in order once shown.
    m_shown = false;
    // Only a fresh state's staged work is handed over; the constructor for a kept state does not
    // do this again.
    if (workspace)
        workspace->keepStagedWork(m_state->stagedWork());
}

// The state must not be null: the header bar already reads its columns and table name while it is
// built.
EditableSQLResult::EditableSQLResult(EditableResultStatePtr kept,
                                     std::shared_ptr<WorkspaceState> workspace,
                                     UserDefaults &defaults, QWidget *parent)
    : QWidget(parent),
      m_workspace(workspace),
      m_defaults(defaults),
      m_state(std::move(kept)),
      // A kept state is in order already; sorting it again would drop its staged work.
      m_shown(true)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeaderBar());
    layout->addWidget(new KitDivider(this));

    // The kit has no filled trash or bare pencil; its nearest symbols stand in.
    m_deletesBar = makeBar(StagedWorkBarContent::Kind::deletes, QStringLiteral("trash"),
                           &m_deletesText, &m_deletesSymbol, &m_deletesCancel, &m_deletesConfirm);
    m_deletesBar->setObjectName(QStringLiteral("pendingDeletesBar"));
    layout->addWidget(m_deletesBar);
    m_editsBar = makeBar(StagedWorkBarContent::Kind::edits, QStringLiteral("square.and.pencil"),
                         &m_editsText, &m_editsSymbol, &m_editsCancel, &m_editsConfirm);
    m_editsBar->setObjectName(QStringLiteral("pendingEditsBar"));
    layout->addWidget(m_editsBar);

    // The grid alone has a stretch factor, so it takes the height that the bars leave or give back
    // as they come and go.
    m_grid = new DataTableView(defaults, this);
    layout->addWidget(m_grid, 1);

    // The connections below have this view as their context, so Qt drops them with the view even
    // when the state or the workspace lives on.
    const EditableResultState *state = m_state.get();
    connect(m_deletesCancel, &QPushButton::clicked, this, [this] { m_state->cancelDeletes(); });
    connect(m_deletesConfirm, &QPushButton::clicked, this, [this] { m_state->commitDeletes(); });
    connect(m_editsCancel, &QPushButton::clicked, this, [this] { m_state->cancelEdits(); });
    connect(m_editsConfirm, &QPushButton::clicked, this, [this] { m_state->commitEdits(); });
    connect(state, &EditableResultState::changed, this, &EditableSQLResult::refresh);
    if (workspace) {
        // Exports outlive this grid, which a re-run or a refresh replaces.
        m_grid->setFileWrites(workspace->fileWrites());
        m_export->exporter().setFileWrites(workspace->fileWrites());
        // gridInputs reads the read-only flag afresh, so a refresh is enough to open or close the
        // grid for editing.
        connect(workspace.get(), &WorkspaceState::readOnlyChanged, this,
                &EditableSQLResult::refresh);
        // A row saved through the inspector is patched into this result in place, but only while
        // the inspected row belongs to this grid's table.
        connect(workspace.get(), &WorkspaceState::inspectedRowSaved, this,
                [this](const RowIdentity &saved, const Row &values) {
                    if (showsInspectedTable())
                        m_state->patchRow(saved, values);
                });
        if (SchemaIndexStore *store = workspace->schemaStore())
            connect(store, &SchemaIndexStore::enumValuesByQualifiedNameChanged, this,
                    &EditableSQLResult::refresh);
    }
    // These come last because both use the labels, bars and buttons made above without checking
    // for null.
    applyColors();
    refresh();
}

EditableSQLResult::~EditableSQLResult() = default;

QWidget *EditableSQLResult::makeHeaderBar()
{
    auto *bar = new QWidget(this);
    // applyColors finds the bar by this name, as no member points to it.
    bar->setObjectName(QStringLiteral("headerBar"));
    // Without this the bar would not paint the window colour that applyColors puts in its palette.
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);
    m_sortLabel = new SortStatusLabel(bar);
    m_sortLabel->onClear = [this] {
        m_state->setSort(std::nullopt);
    };
    row->addWidget(m_sortLabel);
    m_loadedOnly = new QLabel(QStringLiteral("\u24d8 Sorted loaded rows only"), bar);
    QFont caption = m_loadedOnly->font();
    // Shrinks the label to four fifths of its usual size: a 10 point font becomes 8 points.
    caption.setPointSizeF(caption.pointSizeF() * 0.8);
    m_loadedOnly->setFont(caption);
    row->addWidget(m_loadedOnly);
    row->addStretch(1);
    m_spinner = new KitBusyIndicator(16, bar);
    row->addWidget(m_spinner);
    m_export = new ResultExportMenu(bar);
    // The lambda is called on the spot, so the names are read once, in result order. refresh later
    // passes on only the rows and the selection.
    m_export->setColumnNames([this] {
        QStringList names;
        for (const QueryColumn &column : m_state->result().columns)
            names.append(column.name);
        return names;
    }());
    m_export->setSuggestedName(m_state->editable().table);
    row->addWidget(m_export);
    return bar;
}

// Builds one staged work bar and hands its parts back through the pointers, all of which must be
// valid. The bar starts without its tint and text: applyColors and refresh supply them.
QWidget *EditableSQLResult::makeBar(StagedWorkBarContent::Kind kind, const QString &symbolName,
                                    QLabel **summary, KitSymbolView **symbol, QPushButton **cancel,
                                    QPushButton **confirm)
{
    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(bar);
    // The outer layout has no margins, so the divider spans the full width while the content keeps
    // its own inset. As the divider is inside the bar, it hides together with it.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *content = new QWidget(bar);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    auto *parts = new StagedWorkBarContent(kind, symbolName, content);
    row->addWidget(parts);
    *summary = parts->summary();
    *symbol = parts->symbol();
    *cancel = parts->cancelButton();
    *confirm = parts->confirmButton();
    outer->addWidget(content);
    outer->addWidget(new KitDivider(bar));
    return bar;
}

// Puts the theme's colours on the bars, symbols and confirm buttons. It sets palettes on child
// widgets only; changing this widget's own palette could send it another PaletteChange and lead
// back here.
void EditableSQLResult::applyColors()
{
    const bool dark = KitColors::isDark(this);
    // The tint is the bar's colour at a tenth of its strength, so the text on it stays readable.
    auto tint = [](QWidget *bar, const QColor &color) {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, KitColors::withOpacity(color, 0.1));
        bar->setPalette(palette);
    };
    const QColor red = KitColors::systemRed(dark);
    const QColor blue = KitColors::systemBlue(dark);
    tint(m_deletesBar, red);
    tint(m_editsBar, blue);
    m_deletesSymbol->setColor(red);
    m_editsSymbol->setColor(blue);
    auto prominent = [](QPushButton *button, const QColor &color) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, color);
        palette.setColor(QPalette::ButtonText, Qt::white);
        button->setPalette(palette);
    };
    prominent(m_deletesConfirm, red);
    prominent(m_editsConfirm, blue);
    if (QWidget *header = findChild<QWidget *>(QStringLiteral("headerBar"))) {
        QPalette palette = header->palette();
        palette.setColor(QPalette::Window, BarStyle::background(this));
        header->setPalette(palette);
    }
    BarStyle::setTextColor(m_loadedOnly, KitColors::secondary(dark));
}

void EditableSQLResult::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_deletesBar is still null while the header is being built, and applyColors would
    // dereference it.
    if (event->type() == QEvent::PaletteChange && m_deletesBar)
        applyColors();
}

// Show events come each time the view appears again, for example after a tab switch, but the
// loaded rows are sorted here at most once.
void EditableSQLResult::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Set before the sort starts, so that another show event meanwhile cannot start a second one.
    m_shown = true;
    m_state->sortLoadedRows();
}

// Gathers all that the grid needs from the state and the workspace as they are now. The values are
// a snapshot, so a change reaches the grid only through the next refresh; the callbacks look
// things up when they are called.
DataTableInputs EditableSQLResult::gridInputs()
{
    const auto workspace = m_workspace.lock();
    const bool readOnly = !workspace || workspace->readOnly();
    DataTableInputs inputs;
    inputs.defaultCopyFormat = DefaultCopyFormat::read(m_defaults);
    inputs.columns = m_state->gridColumns();
    inputs.rows = m_state->displayedRows();
    // The key holds the connection and not the query, so SQL results on one connection share it.
    // Without a workspace the key keeps its default.
    if (workspace)
        inputs.widthStoreKey
            = QStringLiteral("DataGrid.widths.sql.") + uuidText(workspace->connectionID());
    // This set also closes the grid for cell edits: isEditable below needs it to be empty, so
    // edits wait until the deletes are committed or cancelled.
    inputs.pendingDelete = m_state->pendingDeleteOffsets();
    inputs.pendingEdits = m_state->pendingEdits();
    // While a sort runs the positions shown are about to change: nothing is staged on them.
    inputs.isEditable = !readOnly && m_state->pendingDeleteOffsets().isEmpty()
        && !m_state->stagedWork()->isReplacingRows();
    // Only result columns that map to a table column can be edited. With entries for result
    // columns 0 and 2, the set is 0 and 2, and column 1 stays closed.
    QSet<int> editable;
    for (auto it = m_state->editable().columnByResultIndex.cbegin();
         it != m_state->editable().columnByResultIndex.cend(); ++it)
        editable.insert(int(it.key()));
    inputs.editableColumns = editable;
    if (readOnly)
        inputs.readOnlyReason = QStringLiteral("Connection is read-only");
    if (workspace && workspace->schemaStore())
        inputs.enumValuesByQualifiedName = workspace->schemaStore()->enumValuesByQualifiedName();
    inputs.sort = m_state->sort();
    inputs.selection = m_state->selectedOffsets();
    // The callbacks do not own the state; m_state keeps it alive for as long as this view exists.
    EditableResultState *state = m_state.get();
    // The grid knows positions as shown, while identities go by base index, so the position is
    // translated first. If position 0 shows base row 5, the identity is that of row 5. A position
    // without a base row has none.
    inputs.rowIdentity = [state](qint64 position) -> std::optional<RowIdentity> {
        const auto base = state->baseIndex(position);
        return base ? state->rowIdentity(*base) : std::nullopt;
    };
    inputs.onSortChange = [state](const std::optional<SortKey> &sort) {
        state->setSort(sort);
    };
    inputs.onRowSelected = [this](std::optional<qint64> position) {
        rowSelected(position);
    };
    inputs.onSelectionChanged = [this](const QSet<qint64> &positions) {
        selectionChanged(positions);
    };
    inputs.onFKNavigate = [this](int col, qint64 row) {
        followForeignKey(col, row);
    };
    inputs.onDeleteKey = [state] {
        state->stageDeletes();
    };
    // The grid's commit and cancel name no kind of work, unlike the buttons in the bars, which
    // call separate methods for deletes and edits.
    inputs.onCommit = [state] {
        state->commit();
    };
    inputs.onCancel = [state] {
        state->cancelPending();
    };
    inputs.onCellEdited = [state](qint64 row, int col, const CellText &value) {
        state->cellEdited(row, col, value);
    };
    return inputs;
}

// Brings each part of the view in line with the state. It runs on every change the state reports,
// so it must not change the state itself, or it could set itself off again.
void EditableSQLResult::refresh()
{
    const EditableResultState &state = *m_state;
    m_sortLabel->setSort(state.sort());
    m_loadedOnly->setVisible(state.showsLoadedRowsOnly());
    m_spinner->setVisible(state.isSorting());
    m_export->setAllRows(state.displayedRows());
    m_export->setSelectedOffsets(state.selectedOffsets());

    const qsizetype deletes = state.pendingDeleteOffsets().size();
    // With nothing staged the bar is hidden; its texts are still set below, for a count of 0.
    m_deletesBar->setVisible(deletes > 0);
    m_deletesText->setText(StagedWorkText::deletesSummary(deletes));
    m_deletesConfirm->setText(StagedWorkText::deleteLabel(deletes));
    const qsizetype edits = state.pendingEdits().size();
    m_editsBar->setVisible(edits > 0);
    m_editsText->setText(StagedWorkText::editsSummary(edits));
    m_editsConfirm->setText(StagedWorkText::saveLabel(edits));

    m_grid->setInputs(gridInputs());
    followInspectedRow();
}

// Tells whether the workspace's inspected row comes from the table this grid shows. It compares
// schema and table only, so the row itself may be absent from this result; followInspectedRow
// looks for it.
bool EditableSQLResult::showsInspectedTable() const
{
    // While an SQL tab is selected the inspector shows none but its grid's rows.
    const auto workspace = m_workspace.lock();
    if (!workspace)
        return false;
    const std::optional<InspectedRowSnapshot> &row = workspace->inspectedRow();
    return row && row->identity && workspace->selectedTabID()
        && workspace->isSQLTab(*workspace->selectedTabID())
        && row->schema == m_state->editable().schema && row->table == m_state->editable().table;
}

void EditableSQLResult::followInspectedRow()
{
    if (!showsInspectedTable())
        return;
    // showsInspectedTable has just found a live workspace and a row with an identity, so neither
    // is checked again.
    const auto workspace = m_workspace.lock();
    // A copy, which is changed below and then put in place of the workspace's own snapshot.
    InspectedRowSnapshot followed = *workspace->inspectedRow();
    const auto position = m_state->positionOf(*followed.identity);
    if (!position) {
        workspace->setInspectedRow(std::nullopt);
        return;
    }
    // Positions count from 0 and the inspector's row number from 1: position 0 gives row 1.
    followed.rowIndex = int(*position + 1);
    followed.columns = m_state->gridColumns();
    followed.queryColumns = m_state->queryColumns();
    // Edits not yet saved are laid over the loaded values, so the inspector agrees with what the
    // grid shows.
    followed.values = m_state->stagedWork()->withStagedValues(
        *followed.identity, m_state->displayedRows().row(*position));
    workspace->setInspectedRow(followed);
}

// Sends the selected row to the inspector. With no position, or one that has no base row, the
// inspector keeps what it had.
void EditableSQLResult::rowSelected(std::optional<qint64> position)
{
    const auto workspace = m_workspace.lock();
    if (!workspace || !position)
        return;
    const auto base = m_state->baseIndex(*position);
    if (!base)
        return;
    InspectedRowSnapshot snapshot;
    snapshot.schema = m_state->editable().schema;
    snapshot.table = m_state->editable().table;
    snapshot.rowIndex = int(*position + 1);
    snapshot.columns = m_state->gridColumns();
    snapshot.queryColumns = m_state->queryColumns();
    snapshot.identity = m_state->rowIdentity(*base);
    snapshot.values = m_state->displayedRows().row(*position);
    // Staged edits are looked up by identity, so a row without one is shown with its loaded
    // values.
    if (snapshot.identity)
        snapshot.values = m_state->stagedWork()->withStagedValues(*snapshot.identity,
                                                                  snapshot.values);
    workspace->inspectRow(snapshot);
}

void EditableSQLResult::selectionChanged(const QSet<qint64> &positions)
{
    m_state->setSelection(positions);
    // The inspector shows a single row, so selecting two or more empties it. For none or one it is
    // left alone here, and rowSelected fills it.
    if (positions.size() >= 2) {
        if (const auto workspace = m_workspace.lock())
            workspace->setInspectedRow(std::nullopt);
    }
}

// Opens the row that a foreign key cell points to. Nothing happens when the state finds no target
// for the cell or the workspace is gone.
void EditableSQLResult::followForeignKey(int col, qint64 row)
{
    const auto workspace = m_workspace.lock();
    const auto target = m_state->foreignKeyAt(col, row);
    if (workspace && target)
        workspace->openForeignKeyTarget(target->first, target->second);
}

} // namespace vantorel
