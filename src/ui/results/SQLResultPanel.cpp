/*
 * Draws the outcome of a SQL run as a header bar over one content widget, both derived from the
 * stored state. New input is stored first and then drawn: the header is torn down and rebuilt on
 * each pass, while the content pass picks what to show and swaps the widget only when that choice
 * or the state changed. Grids are looked up by the identity in the current grid choice, and their
 * state passes through the weakly held tab model so that a later panel can take it up. Schema
 * signals can re-enter the content pass, so two flags turn nested calls into another round of its
 * loop.
 */
#include "SQLResultPanel.h"

#include "EditableSQLResult.h"
#include "ReadOnlyResultGrid.h"
#include "core/results/EditableResultAnalysis.h"
#include "core/results/SQLTabModel.h"
#include "core/schema/SchemaIndexStore.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

QColor tintColor(SQLResultPanelHeader::Tint tint, bool dark)
{
    // There is no default label: the none case breaks out to the primary colour below, as would a
    // value outside the enum.
    switch (tint) {
    case SQLResultPanelHeader::Tint::green:
        return KitColors::systemGreen(dark);
    case SQLResultPanelHeader::Tint::red:
        return KitColors::systemRed(dark);
    case SQLResultPanelHeader::Tint::none:
        break;
    }
    return KitColors::primary(dark);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Starts from the widget's own palette so that its other roles stay as they are. QLabel paints
    // plain text with WindowText; Text is set along with it so that both roles agree.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *made = KitText::plainLabel(text, parent);
    made->setFont(font);
    setTextColor(made, color);
    return made;
}

KitBusyIndicator *spinner(int height, QWidget *parent)
{
    // The bar is three times as wide as it is high: the header's height of 8 gives 24 by 8, the
    // loading view's 12 gives 36 by 12.
    return new KitBusyIndicator(QSize(height * 3, height), KitBusyIndicator::Shape::bar, parent);
}

QFont bold(double points)
{
    return KitFonts::system(points, QFont::Bold);
}

} // namespace

// Builds the fixed frame once: header bar, divider, and a nested layout that takes the remaining
// height and holds the one content widget. What goes into the header and the content layout is
// left to the two render passes, which run again for the life of the panel.
SQLResultPanel::SQLResultPanel(SQLResultPanelState state, const QUuid &connectionID,
                               WorkspaceStatePtr workspace,
                               std::optional<SQLTabBatchInfo> batchInfo,
                               std::function<void()> onRerun, UserDefaults &defaults,
                               QWidget *parent, std::weak_ptr<SQLTabModel> tabModel)
    : QWidget(parent),
      m_state(std::move(state)),
      m_connectionID(connectionID),
      m_workspace(std::move(workspace)),
      m_batchInfo(batchInfo),
      m_onRerun(std::move(onRerun)),
      m_defaults(defaults),
      m_tabModel(std::move(tabModel))
{
    setObjectName(QStringLiteral("SQLResultPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("ResultPanelHeader"));
    m_header->setAutoFillBackground(true);
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(12, 6, 12, 6);
    headerLayout->setSpacing(10);
    layout->addWidget(m_header);
    layout->addWidget(new KitDivider(this));
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_contentLayout, 1);

    // Connected before the first draw, because the editable check in that draw may itself cause a
    // schema signal. The panel is the receiver, so Qt drops these connections when it is
    // destroyed.
    if (m_workspace) {
        // The editable check reads these; Qt tracks no reads, so every change redraws.
        connect(m_workspace.get(), &WorkspaceState::readOnlyChanged, this, &SQLResultPanel::render);
        if (SchemaIndexStore *store = m_workspace->schemaStore()) {
            connect(store, &SchemaIndexStore::relationsChanged, this, &SQLResultPanel::render);
            connect(store, &SchemaIndexStore::columnsByOIDChanged, this, &SQLResultPanel::render);
        }
    }
    // Both passes use m_header and m_contentLayout without a check, so they can run only once the
    // frame above exists.
    renderHeader();
    renderContent(true);
}

SQLResultPanel::~SQLResultPanel()
{
    // This has to happen in the destructor body: the child widgets are deleted later, by the
    // QWidget base destructor, so the grid can still be asked for its state here.
    keepReadOnlyGrid();
}

void SQLResultPanel::setState(SQLResultPanelState state)
{
    m_state = std::move(state);
    renderHeader();
    // Passing true forces new content even when the grid choice compares equal to the one shown.
    renderContent(true);
}

void SQLResultPanel::setRowsPatcher(std::function<ResultRowsPatcher()> patcherForResult)
{
    m_rowsPatcher = std::move(patcherForResult);
    // A grid may already be showing, since the constructor draws before an owner can call this. It
    // gets its patcher here; grids made later get theirs in makeEditableGrid.
    if (auto *grid = qobject_cast<EditableSQLResult *>(m_contentWidget))
        grid->state()->setOnRowsPatched(m_rowsPatcher());
}

void SQLResultPanel::setBatchInfo(std::optional<SQLTabBatchInfo> batchInfo)
{
    // Batch information shows only in the header, so an equal value costs nothing and a changed
    // one leaves the content alone.
    if (m_batchInfo == batchInfo)
        return;
    m_batchInfo = batchInfo;
    renderHeader();
}

void SQLResultPanel::render()
{
    renderHeader();
    // Passing false lets the current widget stay if the inputs still lead to the same choice,
    // which is what the workspace and schema signals rely on.
    renderContent(false);
}

void SQLResultPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new appearance redraws everything but a grid, which keeps its state and follows the
    // palette itself.
    if (event->type() == QEvent::PaletteChange && !m_rendering && m_contentLayout) {
        // The guards above matter because palette events can arrive before the constructor has
        // made the content layout, or while content is being built. Colours are copied into the
        // labels' and symbols' palettes as they are made, so they do not follow a new appearance
        // without a redraw.
        renderHeader();
        renderContent(true);
    }
}

void SQLResultPanel::renderHeader()
{
    const bool dark = KitColors::isDark(this);
    QPalette bar = m_header->palette();
    // The shade is taken from the panel's palette, not the header's, so repeated redraws don't add
    // up. QColor::darker divides the brightness by the factor over 100: in light mode 104 turns a
    // value of 240 into about 230, while in dark mode 80 is below 100 and so lightens, turning 40
    // into 50.
    bar.setColor(QPalette::Window, palette().color(QPalette::Window).darker(dark ? 80 : 104));
    m_header->setPalette(bar);

    auto *layout = static_cast<QHBoxLayout *>(m_header->layout());
    // takeAt hands over the layout item, which must be deleted here; deleting it does not delete
    // its widget. Widgets go through deleteLater because this pass can run inside the clicked
    // signal of the very re-run button being removed. The accessory is spared and added again at
    // the end.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget(); widget && widget != m_accessory)
            widget->deleteLater();
        delete item;
    }
    // The parts below are made only in some states. Clearing their pointers makes the accessors
    // return null instead of a widget waiting for deletion. The title needs no clearing, as each
    // pass creates one.
    m_symbol = nullptr;
    m_spinner = nullptr;
    m_dot = m_duration = m_batchDot = m_batch = nullptr;
    m_rerunText = m_rerunIcon = nullptr;

    const SQLResultPanelHeader header = SQLResultPanelHeader::of(m_state);
    const QFont caption = KitFonts::system(KitFonts::kCaption);
    if (header.spinner) {
        m_spinner = spinner(8, m_header);
        layout->addWidget(m_spinner);
    }
    if (!header.symbol.isEmpty()) {
        m_symbol = new KitSymbolView(header.symbol, 13, m_header);
        m_symbol->setColor(tintColor(header.tint, dark));
        layout->addWidget(m_symbol);
    }
    using Style = SQLResultPanelHeader::TitleStyle;
    const QColor titleColor = header.titleStyle == Style::boldRed ? KitColors::systemRed(dark)
        : header.titleStyle == Style::bold                        ? KitColors::primary(dark)
                                                                  : KitColors::secondary(dark);
    // Weight and colour are chosen apart: both bold styles share the bold caption font and differ
    // only in colour.
    m_title = label(header.title,
                    header.titleStyle == Style::secondary ? caption : bold(KitFonts::kCaption),
                    titleColor, m_header);
    m_title->setObjectName(QStringLiteral("ResultPanelStatus"));
    layout->addWidget(m_title);
    if (header.duration) {
        m_dot = label(QStringLiteral("\u00b7"), caption, KitColors::tertiary(dark), m_header);
        layout->addWidget(m_dot);
        m_duration = label(*header.duration, KitFonts::monospaced(KitFonts::kCaption),
                           KitColors::secondary(dark), m_header);
        m_duration->setObjectName(QStringLiteral("ResultPanelDuration"));
        layout->addWidget(m_duration);
    }
    if (m_batchInfo) {
        m_batchDot = label(QStringLiteral("\u00b7"), caption, KitColors::tertiary(dark), m_header);
        layout->addWidget(m_batchDot);
        m_batch
            = label(SQLResultPanelRules::batchSummary(*m_batchInfo),
                    KitFonts::monospaced(KitFonts::kCaption), KitColors::secondary(dark), m_header);
        m_batch->setObjectName(QStringLiteral("ResultPanelBatch"));
        layout->addWidget(m_batch);
    }
    // The stretch takes up the free width, pushing the re-run control and the accessory to the
    // right end.
    layout->addStretch(1);
    // The action is looked up at the time of the click, and an empty one makes the button do
    // nothing.
    const auto rerun = [this] {
        if (m_onRerun)
            m_onRerun();
    };
    if (header.rerun == SQLResultPanelHeader::Rerun::textButton) {
        m_rerunText = new QToolButton(m_header);
        m_rerunText->setObjectName(QStringLiteral("ResultPanelRerun"));
        m_rerunText->setText(QStringLiteral("Re-run"));
        m_rerunText->setFont(caption);
        m_rerunText->setAutoRaise(true);
        connect(m_rerunText, &QToolButton::clicked, this, rerun);
        layout->addWidget(m_rerunText);
    } else if (header.rerun == SQLResultPanelHeader::Rerun::iconButton) {
        m_rerunIcon = new QToolButton(m_header);
        m_rerunIcon->setObjectName(QStringLiteral("ResultPanelRerunIcon"));
        m_rerunIcon->setIcon(KitSymbols::icon(QStringLiteral("arrow.clockwise")));
        m_rerunIcon->setToolTip(QStringLiteral("Re-run last statement"));
        m_rerunIcon->setAutoRaise(true);
        connect(m_rerunIcon, &QToolButton::clicked, this, rerun);
        layout->addWidget(m_rerunIcon);
    }
    // Added last, so it sits to the right of a re-run control if there is one.
    if (m_accessory)
        layout->addWidget(m_accessory);
}

void SQLResultPanel::setHeaderAccessory(QWidget *accessory)
{
    // The accessory must not be null. It is stored before the redraw so that the clean-up loop
    // spares it; an earlier accessory still in the layout no longer matches and is deleted like
    // the other header widgets. Reparenting makes the header its owner.
    m_accessory = accessory;
    m_accessory->setParent(m_header);
    renderHeader();
    // Qt hides a widget when its parent changes, so it has to be shown again.
    m_accessory->show();
}

std::optional<EditableResult> SQLResultPanel::editableResult() const
{
    // Only a successful result with at least one row is examined. The other states return early
    // and so never make the schema index load anything.
    if (m_state.kind != SQLResultPanelState::Kind::success || m_state.result.rows.count() == 0)
        return std::nullopt;
    if (!m_workspace || !m_workspace->schemaStore())
        return std::nullopt;
    return detectEditableResult(m_state.result.sql, m_state.result.columns,
                                *m_workspace->schemaStore(), m_workspace->readOnly());
}

void SQLResultPanel::renderContent(bool stateChanged)
{
    // The editable check may ask the schema index to load columns, whose signal lands here.
    if (m_rendering) {
        // A nested call only leaves a note for the running loop. Building content here would
        // replace the widget while the outer call is still working out its own choice.
        m_renderAgain = true;
        return;
    }
    m_rendering = true;
    // Repeats until a pass ends without a nested request. For example, a new result whose columns
    // are not indexed yet may come out read-only; if the load's signal arrives during that pass,
    // the second pass checks again and can swap in the editable grid.
    do {
        m_renderAgain = false;
        const std::optional<EditableResult> editable = editableResult();
        const SQLResultPanelContent content
            = SQLResultPanelRules::contentFor(m_state, editable.has_value());
        const std::optional<SQLResultGridChoice> grid
            = SQLResultPanelRules::gridChoiceFor(m_state, editable.has_value());
        // A new state always gets new content: another result may have the same SQL, row
        // count and duration as the one the grid shows.
        const bool keep = m_contentWidget && !stateChanged
            && (grid ? grid == m_grid : !m_grid && content == m_content);
        if (!keep) {
            m_content = content;
            // Must be set before makeContent runs, since the grid makers read the identity from
            // m_grid. The new widget is complete before replaceContent takes the old one out.
            m_grid = grid;
            replaceContent(makeContent(content, editable));
        }
        // The new state has been given its content by now, so a further round replaces it only if
        // the choice itself differs.
        stateChanged = false;
    } while (m_renderAgain);
    m_rendering = false;
}

void SQLResultPanel::replaceContent(QWidget *content)
{
    if (m_contentWidget) {
        if (auto *replaced = qobject_cast<ReadOnlyResultGrid *>(m_contentWidget))
            replaced->releaseInspectedRow();
        m_contentLayout->removeWidget(m_contentWidget);
        m_contentWidget->hide();
        // Out of the tree at once: the view looked up next is the one shown.
        m_contentWidget->setParent(nullptr);
        // Deletion is deferred because the swap may have been started from within the old widget,
        // such as by its refresh. With no parent left, this call is what frees it.
        m_contentWidget->deleteLater();
    }
    m_contentWidget = content;
    m_contentLayout->addWidget(m_contentWidget, 1);
    m_contentWidget->show();
}

void SQLResultPanel::refreshGrid()
{
    // The callbacks are read at call time, so one set after the grid was made still takes effect.
    if (m_onRefresh)
        m_onRefresh();
    else if (m_onRerun)
        m_onRerun();
}

QWidget *SQLResultPanel::makeContent(SQLResultPanelContent content,
                                     const std::optional<EditableResult> &editable)
{
    switch (content) {
    case SQLResultPanelContent::noResults: {
        auto *empty = new KitEmptyState(QStringLiteral("play.rectangle"), this);
        empty->setTexts(QStringLiteral("No results"),
                        QStringLiteral("Run a statement to see results."));
        return empty;
    }
    case SQLResultPanelContent::emptyResult: {
        auto *empty = new KitEmptyState(QStringLiteral("tablecells"), this);
        empty->setTexts(QStringLiteral("Empty result"), QStringLiteral("Query returned no rows."));
        return empty;
    }
    case SQLResultPanelContent::loading:
        return makeCentred(spinner(12, this), QStringLiteral("Loading results\u2026"),
                           KitFonts::system(KitFonts::kCallout), 10, true);
    case SQLResultPanelContent::restoring:
        return makeCentred(spinner(8, this), QStringLiteral("Restoring cached results\u2026"),
                           KitFonts::system(KitFonts::kCaption), 8, true);
    case SQLResultPanelContent::executed:
        return makeExecuted();
    case SQLResultPanelContent::failed:
        return makeFailed();
    case SQLResultPanelContent::editableGrid:
        // The dereference relies on contentFor choosing the editable grid only when it was told
        // that an editable result exists.
        return makeEditableGrid(*editable);
    case SQLResultPanelContent::readOnlyGrid:
        return makeReadOnlyGrid();
    }
    // Reached only by a value outside the cases above; replaceContent needs a widget in any event.
    return new QWidget(this);
}

QWidget *SQLResultPanel::makeEditableGrid(const EditableResult &editable)
{
    // The grid may outlive a redraw by a queued refresh; it reaches the panel weakly.
    QPointer<SQLResultPanel> self(this);
    auto refresh = [self] {
        if (self)
            self->refreshGrid();
    };
    const QString identity = m_grid ? m_grid->identity : QString();
    // The lock keeps the model alive to the end of this method. If it is already gone, the grid is
    // built fresh and its state is not stored.
    const std::shared_ptr<SQLTabModel> model = m_tabModel.lock();
    const EditableResultStatePtr kept = model ? model->keptGrid(identity) : nullptr;
    EditableSQLResult *grid = nullptr;
    if (kept) {
        // Kept state may still carry the refresh callback of an earlier panel, so it is pointed at
        // this one before a grid is built on it.
        kept->setOnRefresh(refresh);
        grid = new EditableSQLResult(kept, m_workspace, m_defaults, this);
    } else {
        grid = new EditableSQLResult(m_state.result, editable, m_workspace, refresh, m_defaults,
                                     this);
    }
    grid->setObjectName(QStringLiteral("EditableSQLResult"));
    if (m_rowsPatcher)
        grid->state()->setOnRowsPatched(m_rowsPatcher());
    // Stored at once, for fresh and kept state alike, so the next panel showing the same identity
    // finds it.
    if (model)
        model->keepGrid(identity, grid->state());
    return grid;
}

QWidget *SQLResultPanel::makeReadOnlyGrid()
{
    const QString identity = m_grid ? m_grid->identity : QString();
    const std::shared_ptr<SQLTabModel> model = m_tabModel.lock();
    // Without a model the options stay at their defaults and nothing is carried over from an
    // earlier grid.
    ReadOnlyResultGrid::Options options;
    if (model)
        options.kept = model->keptReadOnlyGrid(identity);
    auto *grid = new ReadOnlyResultGrid(m_state.result, m_connectionID, m_workspace, m_defaults,
                                        this, options);
    grid->setObjectName(QStringLiteral("ReadOnlyResultGrid"));
    // Drops an editable grid's state kept for this result: the kind of grid changed.
    if (model)
        model->keepReadOnlyGrid(identity, grid->viewState());
    return grid;
}

// The read-only grid's state changes without telling anyone; it is handed over as the panel
// goes (its tab's view is rebuilt on every tab switch).
void SQLResultPanel::keepReadOnlyGrid()
{
    // The cast gives null for other content and for no content, so state is stored only while a
    // read-only grid shows and its tab's model still exists.
    auto *grid = qobject_cast<ReadOnlyResultGrid *>(m_contentWidget);
    const std::shared_ptr<SQLTabModel> model = m_tabModel.lock();
    if (grid && m_grid && model)
        model->keepReadOnlyGrid(m_grid->identity, grid->viewState());
}

QWidget *SQLResultPanel::makeCentred(QWidget *top, const QString &text, const QFont &font,
                                     int spacing, bool secondary)
{
    const bool dark = KitColors::isDark(this);
    auto *area = new QWidget(this);
    auto *layout = new QVBoxLayout(area);
    layout->setSpacing(spacing);
    // Equal stretches above and below keep the block in the vertical middle. makeExecuted depends
    // on the lower one being the last item.
    layout->addStretch(1);
    // Callers create the top widget with the panel as parent; from here the area owns it and it
    // goes when the area is replaced.
    top->setParent(area);
    layout->addWidget(top, 0, Qt::AlignHCenter);
    auto *caption = label(text, font,
                          secondary ? KitColors::secondary(dark) : KitColors::primary(dark), area);
    caption->setObjectName(QStringLiteral("ResultPanelMessage"));
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return area;
}

QWidget *SQLResultPanel::makeExecuted()
{
    const bool dark = KitColors::isDark(this);
    auto *symbol = new KitSymbolView(QStringLiteral("checkmark.circle.fill"), 34, this);
    symbol->setColor(KitColors::systemGreen(dark));
    QWidget *area = makeCentred(symbol, QStringLiteral("Statement executed"),
                                bold(KitFonts::kCallout), 6, false);
    auto *layout = static_cast<QVBoxLayout *>(area->layout());
    auto *duration
        = label(SQLResultPanelRules::groupedDurationText(m_state.result.durationMS, QLocale()),
                KitFonts::monospaced(KitFonts::kCaption), KitColors::secondary(dark), area);
    duration->setObjectName(QStringLiteral("ResultPanelExecutedDuration"));
    // Goes in just before the closing stretch. The layout holds stretch, symbol, caption and
    // stretch, so count is 4 and the duration lands at index 3, under the caption.
    layout->insertWidget(layout->count() - 1, duration, 0, Qt::AlignHCenter);
    return area;
}

QWidget *SQLResultPanel::makeFailed()
{
    const bool dark = KitColors::isDark(this);
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("ResultPanelFailure"));
    area->setAutoFillBackground(true);
    QPalette tinted = area->palette();
    // Taken from the panel, whose palette carries no red, so the wash is mixed once from the plain
    // window colour.
    const QColor base = palette().color(QPalette::Window);
    const QColor red = KitColors::systemRed(dark);
    // A red wash at 6 % over the window colour.
    tinted.setColor(QPalette::Window,
                    QColor::fromRgbF(base.redF() * 0.94 + red.redF() * 0.06,
                                     base.greenF() * 0.94 + red.greenF() * 0.06,
                                     base.blueF() * 0.94 + red.blueF() * 0.06));
    area->setPalette(tinted);
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *symbol = new KitSymbolView(QStringLiteral("exclamationmark.triangle.fill"), 14, area);
    symbol->setColor(red);
    row->addWidget(symbol);
    row->addWidget(label(QStringLiteral("Query failed"), bold(KitFonts::kCallout),
                         KitColors::primary(dark), area));
    row->addStretch(1);
    layout->addLayout(row);
    auto *scroll = new QScrollArea(area);
    scroll->setObjectName(QStringLiteral("ResultPanelFailureScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The label follows the width of the viewport, so long lines wrap. This is needed because the
    // horizontal scroll bar is turned off below and would not reach text past the edge.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *message = label(m_state.message, KitFonts::monospaced(KitFonts::kCallout),
                          KitColors::primary(dark), scroll);
    message->setObjectName(QStringLiteral("ResultPanelFailureMessage"));
    message->setWordWrap(true);
    // QLabel's automatic format can take text with angle brackets for rich text; an error message
    // quoting such SQL has to appear exactly as it came.
    message->setTextFormat(Qt::PlainText);
    // The label is stretched to fill the viewport, and QLabel centres vertically by default, so a
    // short message would otherwise float in the middle.
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message->setAutoFillBackground(false);
    // The scroll area takes ownership of the label here.
    scroll->setWidget(message);
    layout->addWidget(scroll, 1);
    return area;
}

} // namespace vantorel
