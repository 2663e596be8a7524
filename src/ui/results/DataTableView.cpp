/*
 * Keeps a table, its model and its column widths in step with the inputs a host hands over, and
 * reports clicks, selections and edits back through callbacks held in those inputs. setInputs
 * compares the new inputs with the held ones, then refills the model, refits the columns or moves
 * the selection as the difference requires. A resize of the table starts a timer that leads to a
 * refit, while a width dragged in the header is saved when the button is released. The flag
 * m_isApplyingAutoFit tells widths the grid sets from those the user sets. Reporting callbacks are
 * copied before they are called, since a host may answer with another setInputs.
 */
#include "DataTableView.h"

#include "DataCellDelegate.h"
#include "DataNSTableView.h"
#include "InlineCellEditor.h"
#include "ResultExporter.h"
#include "RowStoreTableModel.h"

#include "core/results/GridCellRules.h"
#include "core/results/GridWidths.h"
#include "core/results/SelectedRows.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPopup.h"
#include "ui/kit/ThinScroller.h"
#include "ui/tables/CellValueEditor.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel {

// The defaults are kept by reference and read on later fits and saves, so they must outlive the
// grid.
DataTableView::DataTableView(UserDefaults &defaults, QWidget *parent,
                             std::chrono::milliseconds fitDelay, GridSizingLimits limits)
    : QWidget(parent),
      m_defaults(defaults),
      m_limits(limits),
      m_model(new RowStoreTableModel(this)),
      m_table(new DataNSTableView(this)),
      m_delegate(new DataCellDelegate(this, this)),
      m_fitDelay(fitDelay)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);

    m_table->setFrameShape(QFrame::NoFrame);
    // Scroll bars that came and went with the content would change the viewport width, and with it
    // the widths applyAutoFit arrives at.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    useThinScrollers(m_table);
    m_table->setModel(m_model);
    m_table->setItemDelegate(m_delegate);
    m_table->setHandler(this);

    QHeaderView *header = m_table->horizontalHeader();
    header->setFont(KitFonts::system(11));
    m_table->setIntercellSpacing(spacing());
    // The limits count content width alone while the header counts whole sections, so both bounds
    // go through sectionSize. A drag then stops at the same widths that setWidths clamps to.
    header->setMinimumSectionSize(sectionSize(m_limits.minimumWidth));
    header->setMaximumSectionSize(sectionSize(m_limits.maximumWidth));
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    // The grid sorts nothing itself: the sort in force comes from the host's inputs and reaches
    // the header through the model's setSort.
    header->setSortIndicatorShown(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, &DataTableView::headerClicked);
    connect(header, &QHeaderView::sectionResized, this,
            [this](int section) { sectionResized(section); });
    // Mouse events on a header arrive at its viewport, so the filter sits there; the table itself
    // is watched for its resizes.
    header->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);

    // Has to come after setModel, which gives the view a new selection model. Setting a model
    // again would leave this connection on the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataTableView::selectionChanged);

    // Single shot, and restarted by each resize, so dragging a window edge ends in one fit after
    // the last step rather than one per step.
    m_pendingFit.setSingleShot(true);
    connect(&m_pendingFit, &QTimer::timeout, this, &DataTableView::applyAutoFit);
}

DataTableView::~DataTableView()
{
    // The popup is a child of the table's viewport, so the base class would destroy it after this
    // class's members are gone. Closing it here happens while m_editPopover and m_edited still
    // exist.
    closeEditPopover();
}

void DataTableView::setInputs(DataTableInputs inputs)
{
    // Both comparisons need the old inputs, so they are made before the move below replaces them.
    const DataTableUpdate update = dataTableUpdate(m_inputs, inputs);
    // Other columns: the editor's column may now name another one. It closes without a word.
    if (update.columnsChanged)
        closeEditPopover();
    const bool otherSelection = inputs.selection != m_inputs.selection;
    m_inputs = std::move(inputs);
    if (update.columnsChanged)
        rebuildColumns();
    m_model->setSort(m_inputs.sort);
    if (update.needsReload) {
        // rebuildColumns has already reloaded with fresh widths; a second reload would only reset
        // the model again.
        if (!update.columnsChanged)
            reload(true);
        // The cached widths were measured on the previous rows and would otherwise be reused as
        // long as the column count stayed the same.
        m_contentNaturalCache.reset();
        applyAutoFit();
        // Asked only after the reload, because it compares the remembered cell with what the model
        // shows now.
        if (!editorStillFits())
            closeEditPopover();
    } else if (otherSelection) {
        // A reload ends by showing the selection, so this branch is for a selection that changed
        // alone.
        showSelection();
    }
}

// Compares the cell recorded at opening with the present one. The bounds come first, so the host's
// rowIdentity and the row store are not asked for a row that is gone. A row that had an identity
// no longer fits if the host stops supplying identities.
bool DataTableView::editorStillFits() const
{
    if (!m_edited || !m_editPopover)
        return false;
    const EditedCell &cell = *m_edited;
    if (cell.row >= m_model->rowCount() || cell.column >= m_model->columnCount())
        return false;
    // A row the host cannot name is known by its values.
    const bool sameRow = cell.identity
        ? m_inputs.rowIdentity && m_inputs.rowIdentity(cell.row) == cell.identity
        : m_inputs.rows.row(cell.row) == cell.values;
    return sameRow && m_model->shownValue(cell.row, cell.column) == cell.shown
        && cellEditAccess(m_inputs, cell.column) == cell.access;
}

// The old section widths are dropped, as a position may now hold another column. A remembered
// width is looked up by column name and startWidth fills the gaps, so two columns of the same name
// start from the same remembered width.
void DataTableView::rebuildColumns()
{
    m_contentNaturalCache.reset();
    reload(false);
    const QHash<QString, double> persisted
        = persistedGridWidths(m_defaults, m_inputs.widthStoreKey);
    QList<double> widths;
    for (const ColumnInfo &column : std::as_const(m_inputs.columns))
        widths.append(persisted.value(column.name, startWidth(column)));
    setWidths(widths);
}

// A reset of the model forgets section widths and the selection. The widths stay as they
// were; the selection becomes the host's, which names the rows the user chose wherever they
// now stand, or none of them.
void DataTableView::reload(bool keepWidths)
{
    QList<int> widths;
    QHeaderView *header = m_table->horizontalHeader();
    // With keepWidths false nothing is collected, and the loop that restores widths below then has
    // nothing to do.
    for (int i = 0; keepWidths && i < header->count(); ++i)
        widths.append(header->sectionSize(i));

    // The header lays its sections out afresh on a reset; none of that is the user's doing.
    m_isApplyingAutoFit = true;
    m_model->setContent(m_inputs.columns, m_inputs.rows, m_inputs.pendingEdits,
                        m_inputs.pendingDelete);
    {
        const DataNSTableView::SectionResizeBatch batch(*m_table);
        for (int i = 0; i < widths.size() && i < header->count(); ++i)
            header->resizeSection(i, widths.at(i));
    }
    m_isApplyingAutoFit = false;
    showSelection();
}

// Measures text once per content and keeps the result, so a refit after a resize costs no
// measuring. The returned reference points into the cache and is good until the cache is next
// reset or refilled.
const QList<double> &DataTableView::naturalWidths()
{
    if (!m_contentNaturalCache || m_contentNaturalCache->size() != m_inputs.columns.size()) {
        // Must stay the font the constructor gives the header, or titles would be measured at a
        // size they are not drawn in.
        const QFontMetricsF headerMetrics(KitFonts::system(11));
        const QFontMetricsF cellMetrics(KitFonts::monospaced(12));
        // The qualifier picks the free function; the bare name would find this member instead.
        m_contentNaturalCache = vantorel::naturalWidths(
            m_inputs.columns, m_inputs.rows, m_inputs.sort,
            [&](const QString &text) { return headerMetrics.horizontalAdvance(text); },
            [&](const QString &text) { return cellMetrics.horizontalAdvance(text); }, m_limits);
    }
    return *m_contentNaturalCache;
}

// Also runs from the timer, which can fire before the first inputs arrive; without columns, or
// with a model that does not match them, it leaves everything alone. When autoFitWidths returns no
// widths, the present ones stay.
void DataTableView::applyAutoFit()
{
    if (m_inputs.columns.isEmpty() || m_model->columnCount() != m_inputs.columns.size())
        return;
    const std::optional<QList<double>> widths = autoFitWidths(
        m_inputs.columns, naturalWidths(), persistedGridWidths(m_defaults, m_inputs.widthStoreKey),
        m_table->viewport()->width(), m_limits);
    if (widths)
        setWidths(*widths);
}

void DataTableView::setWidths(const QList<double> &widths)
{
    QHeaderView *header = m_table->horizontalHeader();
    const DataNSTableView::SectionResizeBatch batch(*m_table);
    m_isApplyingAutoFit = true;
    for (int i = 0; i < widths.size() && i < header->count(); ++i) {
        // The header would bound the size as well, but here the limits apply to the content width
        // before rounding and spacing. std::clamp needs the minimum to be no larger than the
        // maximum.
        const double width = std::clamp(widths.at(i), m_limits.minimumWidth, m_limits.maximumWidth);
        header->resizeSection(i, sectionSize(width));
    }
    m_isApplyingAutoFit = false;
}

// Works out the sort that follows from the current one and asks the host for it. Nothing changes
// on screen until the host hands back inputs carrying that sort.
void DataTableView::headerClicked(int section)
{
    if (section < 0 || section >= m_inputs.columns.size())
        return;
    // A copy: the host may hand the grid new inputs, and so a new callback, from inside it.
    const auto onSortChange = m_inputs.onSortChange;
    onSortChange(SortKey::afterHeaderClick(m_inputs.sort, m_inputs.columns.at(section).name));
}

void DataTableView::sectionResized(int section)
{
    if (m_isApplyingAutoFit)
        return;
    // A set, so the many steps of one drag leave a single entry and the width is read when it is
    // saved.
    m_resizedByUser.insert(section);
    // A drag reports every step; its width is remembered once the button comes up.
    if (!m_headerPressed)
        saveUserWidths();
}

void DataTableView::saveUserWidths()
{
    // Emptied before saving, so a later release without a resize writes nothing. The checks below
    // drop sections that no longer exist, since the columns can be replaced between press and
    // release.
    const QSet<int> resized = std::exchange(m_resizedByUser, {});
    const QHeaderView *header = m_table->horizontalHeader();
    for (const int section : resized) {
        if (section < m_inputs.columns.size() && section < header->count())
            saveGridColumnWidth(m_defaults, m_inputs.columns.at(section).name,
                                m_inputs.widthStoreKey, columnWidth(section));
    }
}

void DataTableView::selectionChanged()
{
    // One row, say 5, is reported as 5 and then as {5}; rows 2 and 3 as no single row and then as
    // {2, 3}; an empty selection as no row and an empty set. Both callbacks are copied before the
    // first call, so the pair comes from the same inputs.
    const QList<qint64> rows = m_table->selectedRowIndexes();
    const auto onRowSelected = m_inputs.onRowSelected;
    const auto onSelectionChanged = m_inputs.onSelectionChanged;
    onRowSelected(rows.size() == 1 ? std::optional<qint64>(rows.first()) : std::nullopt);
    onSelectionChanged(QSet<qint64>(rows.begin(), rows.end()));
}

void DataTableView::showSelection()
{
    const QList<qint64> shown = m_table->selectedRowIndexes();
    if (QSet<qint64>(shown.cbegin(), shown.cend()) == m_inputs.selection)
        return;
    // The host's set has no order, and the search for runs needs neighbours side by side. With 10
    // rows, {7, 3, 4, 12} sorts to 3, 4, 7, 12 and gives the ranges 3–4 and 7–7; for 12 the bottom
    // is cut to 9, which lies above its top, so it is dropped.
    QList<qint64> positions(m_inputs.selection.cbegin(), m_inputs.selection.cend());
    std::sort(positions.begin(), positions.end());
    const qint64 rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    // One range per run of neighbouring rows: a selection of every row stays one range.
    QItemSelection selection;
    for (qsizetype i = 0; i < positions.size() && columns > 0;) {
        const qint64 top = positions.at(i);
        qsizetype last = i;
        while (last + 1 < positions.size() && positions.at(last + 1) == positions.at(last) + 1)
            ++last;
        const qint64 bottom = std::min(positions.at(last), rows - 1);
        if (top >= 0 && top <= bottom)
            selection.select(m_model->index(int(top), 0), m_model->index(int(bottom), columns - 1));
        i = last + 1;
    }
    // Blocking keeps selectionChanged from reporting the host's own selection back to it. The view
    // does not hear the signal either, so it would not repaint by itself; hence the update below.
    const QSignalBlocker blocker(m_table->selectionModel());
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_table->viewport()->update();
}

QList<Row> DataTableView::selectedRows() const
{
    const QList<qint64> rows = m_table->selectedRowIndexes();
    return vantorel::selectedRows(m_inputs.rows, QSet<qint64>(rows.begin(), rows.end()));
}

int DataTableView::spacing() const
{
    return qRound(m_limits.intercellSpacing);
}

// Turns a content width into a header section, and columnWidth turns it back. With a spacing of 8,
// a width of 120.4 becomes a section of 128 and is read back as 120: fractions are lost, the
// spacing is not counted twice.
int DataTableView::sectionSize(double width) const
{
    return qRound(width) + spacing();
}

double DataTableView::columnWidth(int column) const
{
    return double(m_table->horizontalHeader()->sectionSize(column) - spacing());
}

QStringList DataTableView::columnNames() const
{
    QStringList names;
    for (const ColumnInfo &column : m_inputs.columns)
        names.append(column.name);
    return names;
}

bool DataTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::Resize) {
        // The columns stay where they are until a double-click begun on them could have
        // ended: its second click lands on the cell the first one pressed.
        const std::optional<qint64> sincePress = m_table->msSinceLeftPress();
        // With a fit delay of 50 ms and a double-click interval of 400 ms, a press 100 ms ago
        // makes the fit wait 300 ms; a press 380 ms ago leaves 20 ms, so the ordinary 50 ms
        // applies.
        const qint64 interval = QApplication::doubleClickInterval();
        const qint64 wait = sincePress && *sincePress < interval
            ? std::max<qint64>(m_fitDelay.count(), interval - *sincePress)
            : m_fitDelay.count();
        m_pendingFit.start(int(wait));
    } else if (watched == m_table->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress)
            m_headerPressed = true;
        else if (event->type() == QEvent::MouseButtonRelease) {
            m_headerPressed = false;
            saveUserWidths();
        }
    }
    // The filter only observes: the base returns false, so the table and the header still handle
    // these events.
    return QWidget::eventFilter(watched, event);
}

void DataTableView::copySelection(ExportFormat format) const
{
    // With no rows the clipboard keeps what it held.
    const QList<Row> rows = selectedRows();
    if (!rows.isEmpty())
        ResultExporter::copyRowsToPasteboard(columnNames(), rows, format);
}

void DataTableView::exportSelection(ExportFormat format)
{
    const QList<Row> rows = selectedRows();
    if (rows.isEmpty())
        return;
    if (!m_exporter)
        m_exporter = std::make_unique<ResultExporter>(this, m_savePrompt);
    // Passed on at every export, because the exporter outlives one export and the writer may have
    // been set or changed since it was made.
    m_exporter->setFileWrites(m_fileWrites);
    m_exporter->exportRowsWithSavePanel(columnNames(), rows, format, QStringLiteral("selection"));
}

void DataTableView::setSaveLocationPrompt(SaveLocationPrompt prompt)
{
    m_savePrompt = std::move(prompt);
    // A writer already made keeps running; the next export asks through the new prompt.
    if (m_exporter && !m_exporter->isWriting())
        m_exporter.reset();
}

void DataTableView::setFileWrites(ResultFileWrites *writes)
{
    m_fileWrites = writes;
}

QMenu *DataTableView::contextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // A disabled entry serves as a caption. Its count is taken now, when the menu is built.
    QAction *title = menu->addAction(selectedRowsTitle(m_table->selectedRowIndexes().size()));
    title->setEnabled(false);
    menu->addSeparator();
    const QPointer<DataTableView> grid(this);
    const ExportFormat preferred = m_inputs.defaultCopyFormat;
    for (const ExportFormat format : allExportFormats()) {
        const bool isDefault = format == preferred;
        QAction *copy
            = menu->addAction(QStringLiteral("Copy as %1%2")
                                  .arg(vantorel::label(format),
                                       isDefault ? QStringLiteral(" (default)") : QString()));
        if (isDefault)
            copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        // The selection is read when the action fires, not when the menu is built. The menu
        // belongs to the caller and may outlive the grid, hence the guarded pointer.
        connect(copy, &QAction::triggered, this, [grid, format] {
            if (grid)
                grid->copySelection(format);
        });
    }
    menu->addSeparator();
    for (const ExportFormat format : allExportFormats()) {
        QAction *save = menu->addAction(
            QStringLiteral("Export Selection as %1…").arg(vantorel::label(format)));
        connect(save, &QAction::triggered, this, [grid, format] {
            if (grid)
                grid->exportSelection(format);
        });
    }
    return menu;
}

void DataTableView::openCellEditor(qint64 row, int column)
{
    if (row < 0 || row >= m_model->rowCount() || column < 0 || column >= m_model->columnCount())
        return;
    // The earlier popup goes before the new one is recorded; closing it detaches its onHide, which
    // would otherwise clear the new editor's state.
    closeEditPopover();
    const CellText value = m_model->shownValue(row, column);
    const CellEditAccess access = cellEditAccess(m_inputs, column);
    const std::optional<RowIdentity> identity
        = m_inputs.rowIdentity ? m_inputs.rowIdentity(row) : std::nullopt;
    // Row values are kept only when the host gives no identity, since editorStillFits compares one
    // or the other.
    EditedCell edited {row, column, identity, identity ? Row() : m_inputs.rows.row(row), value,
                       access};
    const QPointer<DataTableView> grid(this);
    auto onCommit = [grid, row, column](const CellText &committed) {
        if (!grid)
            return;
        // Closed before the host hears of the edit, as its answer may be new inputs, which would
        // otherwise find this editor still open. The value arrives as an argument, and the
        // position was captured when the editor opened.
        grid->closeEditPopover();
        const auto onCellEdited = grid->m_inputs.onCellEdited;
        onCellEdited(row, column, committed);
    };
    auto onCancel = [grid] {
        if (grid)
            grid->closeEditPopover();
    };

    auto *popup = new KitPopup(m_table->viewport());
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *editor = new InlineCellEditor(m_inputs.columns.at(column),
                                        m_inputs.enumValuesByQualifiedName, access.canEdit,
                                        access.readOnlyReason, value, onCommit, onCancel, popup);
    layout->addWidget(editor);
    // Closing by a click elsewhere hands nothing back; the grid only forgets the popup.
    popup->onHide = [grid] {
        if (grid) {
            grid->m_editPopover = nullptr;
            grid->m_edited.reset();
        }
    };
    m_editPopover = popup;
    m_edited = std::move(edited);
    const QModelIndex index = m_model->index(int(row), column);
    // visualRect is in viewport coordinates, while the popup is placed on the screen.
    popup->showAt(m_table->viewport()->mapToGlobal(m_table->visualRect(index).bottomLeft()));
    // Typing goes straight into the value; Return in a one-line field sets it.
    QWidget *target = editor->valueEditor() ? editor->valueEditor()->focusTarget() : nullptr;
    (target ? target : editor)->setFocus();
}

void DataTableView::closeEditPopover()
{
    // The member is cleared before the popup closes, so a nested call finds nothing open and
    // returns. With onHide removed, closing from code does not run the handler meant for a click
    // elsewhere.
    KitPopup *popup = std::exchange(m_editPopover, nullptr);
    m_edited.reset();
    if (!popup)
        return;
    popup->onHide = nullptr;
    popup->close();
}

bool DataTableView::isCellEditorOpen() const
{
    return !m_editPopover.isNull();
}

KitPopup *DataTableView::editPopover() const
{
    return m_editPopover;
}

InlineCellEditor *DataTableView::cellEditor() const
{
    return m_editPopover ? m_editPopover->findChild<InlineCellEditor *>() : nullptr;
}

} // namespace vantorel
