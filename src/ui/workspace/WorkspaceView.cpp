/*
 * Builds the workspace screen and moves its parts as the session state and the user defaults
 * change. The constructor creates the children, connects the change signals and sets the starting
 * layout without animation; after that the signals lead to update methods that read the wanted
 * state afresh. Two numbers drive the moving parts: m_cardOffset, the card's slide over the
 * drawer, and m_chatFrameWidth, the room the chat takes from the card. Splitter sizes wait behind
 * pending flags until there is room, and each sheet has a flag that keeps opening and closing from
 * repeating.
 */
#include "WorkspaceView.h"

#include "CardChrome.h"
#include "ChatResizeHandle.h"
#include "ConsolePanel.h"
#include "EditorTabsContainer.h"
#include "WorkspaceContentViews.h"
#include "WorkspaceHeader.h"
#include "WorkspaceNotifications.h"
#include "WorkspaceStatusBar.h"
#include "core/app/ShortcutAction.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/workspace/ChatColumnWidth.h"
#include "core/workspace/WorkspacePreferences.h"
#include "ui/editor/SavedQueriesSheet.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitSymbols.h"

#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace vantorel {

using namespace WorkspacePreferences;

namespace {

// Can't be mistaken for a draft's key, since those begin with "insert:".
const QString kInspectorKey = QStringLiteral("inspector");

// The inspector with its close button in the top-trailing corner.
class InspectorFrame : public QWidget
{
public:
    // The button isn't in the layout, so the inspector fills the whole frame and the button floats
    // over its corner.
    InspectorFrame(QWidget *inspector, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes this frame the inspector's parent, so deleting the frame deletes both.
        layout->addWidget(inspector);
        m_close = new QToolButton(this);
        m_close->setObjectName(QStringLiteral("CloseInspectorButton"));
        m_close->setToolTip(QStringLiteral("Close inspector"));
        m_close->setAutoRaise(true);
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setIconSize(QSize(16, 16));
        restyle();
        m_close->raise();
    }

    QToolButton *closeButton() const { return m_close; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Eight pixels from the top and right edges: in a frame 360 wide with a hint 22 wide, x is
        // 360 - 8 - 22 = 330.
        const QSize size = m_close->sizeHint();
        m_close->setGeometry(width() - 8 - size.width(), 8, size.width(), size.height());
        m_close->raise();
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    // The symbol is tinted for either the light or the dark look, so a palette change needs a new
    // icon.
    void restyle()
    {
        m_close->setIcon(QIcon(KitSymbols::tinted(QStringLiteral("xmark.circle.fill"), 16,
                                                  KitColors::secondary(KitColors::isDark(this)),
                                                  devicePixelRatioF())));
    }

    QToolButton *m_close;
};

} // namespace

// The order matters: buildCard reads m_state, m_connection and m_defaults, siblings made later
// stack above earlier ones, and the update calls at the end need the splitters, the chat and the
// handle to exist.
WorkspaceView::WorkspaceView(WorkspaceStatePtr state, Connection *connection,
                             UserDefaults &defaults, Durations durations, QWidget *parent)
    : QWidget(parent),
      m_state(std::move(state)),
      m_connection(connection),
      m_defaults(&defaults),
      m_durations(durations)
{
    setObjectName(QStringLiteral("WorkspaceView"));
    setMinimumHeight(viewMinimumHeight);
    // 10 + 738 + 8 = 756 pixels, enough for the card without the chat column.
    setMinimumWidth(leadingMargin + editorColumnMinimum + margin);

    // Stacking, bottom to top: the drawer, the card's backing and shadow, the card, the chat
    // column, the handle.
    m_drawer = WorkspaceContentViews::makeExplorerDrawer(
        m_state, m_connection ? m_connection->modelContext() : nullptr, this);
    m_card = buildCard();
    m_chrome = new CardChrome(m_card);
    m_chatFrame = new QWidget(this);
    m_chatFrame->setObjectName(QStringLiteral("ChatColumn"));
    m_chat = WorkspaceContentViews::makeAIChatView(m_state, m_chatFrame);
    m_handle = new ChatResizeHandle(defaults, this);

    m_cardAnimation = new QVariantAnimation(this);
    m_cardAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_cardAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setCardOffset(value.toInt()); });
    m_chatAnimation = new QVariantAnimation(this);
    m_chatAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_chatAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setChatFrameWidth(value.toDouble()); });
    // Also sent when the column has finished opening, hence the check of m_chatVisible.
    connect(m_chatAnimation, &QVariantAnimation::finished, this, [this] {
        // Narrowed away, the chat stays alive but out of reach of clicks and the focus.
        if (!m_chatVisible)
            m_chatFrame->hide();
    });

    m_shortcut = new QShortcut(this);
    // Works wherever the focus is in the window; the same key opens and closes the drawer.
    m_shortcut->setContext(Qt::WindowShortcut);
    connect(m_shortcut, &QShortcut::activated, this,
            [this] { m_state->setQuickOpenActive(!m_state->quickOpenActive()); });
    rebuildShortcut();

    WorkspaceNotificationBindings bindings;
    bindings.setShowingSavedQueries = [this](bool shown) {
        setShowingSavedQueries(shown);
    };
    bindings.setShowingBoards = [this](bool shown) {
        setShowingBoards(shown);
    };
    m_notifications = new WorkspaceNotifications(m_state, defaults, std::move(bindings), this);

    connect(m_state.get(), &WorkspaceState::quickOpenActiveChanged, this,
            &WorkspaceView::drawerChanged);
    connect(m_state.get(), &WorkspaceState::tabsChanged, this, &WorkspaceView::updateChatColumn);
    connect(m_state.get(), &WorkspaceState::newRowDraftChanged, this,
            &WorkspaceView::updateSidePane);
    connect(m_state.get(), &WorkspaceState::inspectedRowChanged, this,
            &WorkspaceView::updateSidePane);
    connect(&defaults, &UserDefaults::valueChanged, this, &WorkspaceView::followDefaults);

    // The starting values are set directly, so nothing slides in. With quick open already active
    // the card starts at 520, but the first showEvent closes the drawer again.
    m_cardOffset = m_state->quickOpenActive() ? revealHeight : 0;
    updateConsole();
    updateSidePane();
    m_chatVisible = chatColumnVisible();
    m_chatFrameWidth = m_chatVisible ? chatWidth() + ChatColumnWidth::gap : 0;
    m_chatFrame->setVisible(m_chatVisible);
    m_handle->setVisible(m_chatVisible);
    placeChildren();
}

ModelContext *WorkspaceView::modelContext() const
{
    return m_connection ? m_connection->modelContext() : nullptr;
}

UserDefaults *WorkspaceView::defaults() const
{
    return m_defaults;
}

WorkspaceView::~WorkspaceView() = default;

QWidget *WorkspaceView::buildCard()
{
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("WorkspaceCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new WorkspaceHeader(m_state, *m_defaults, card);
    column->addWidget(m_header);
    column->addWidget(new KitDivider(card));

    m_split = new QSplitter(Qt::Horizontal, card);
    m_split->setObjectName(QStringLiteral("WorkspaceSplitArea"));
    // Dragging a handle stops at a child's minimum size instead of folding the child away.
    m_split->setChildrenCollapsible(false);
    m_editorColumn = new QSplitter(Qt::Vertical, m_split);
    m_editorColumn->setObjectName(QStringLiteral("EditorColumn"));
    m_editorColumn->setChildrenCollapsible(false);
    m_editorColumn->setMinimumWidth(editorColumnMinimum);
    m_tabs = new EditorTabsContainer(m_state, m_editorColumn);
    m_tabs->setMinimumHeight(tabsMinimumHeight);
    m_editorColumn->addWidget(m_tabs);
    m_split->addWidget(m_editorColumn);
    // With factors of 1 here and 0 for the side pane, the editor column takes the extra width when
    // the window grows.
    m_split->setStretchFactor(0, 1);

    m_sidePane = new QWidget(m_split);
    m_sidePane->setObjectName(QStringLiteral("SidePane"));
    m_sidePane->setMinimumWidth(sidePaneMinimum);
    m_sidePane->setMaximumWidth(sidePaneMaximum);
    auto *paneLayout = new QVBoxLayout(m_sidePane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    m_split->addWidget(m_sidePane);
    m_split->setStretchFactor(1, 0);
    m_sidePane->hide();
    column->addWidget(m_split, 1);
    // Resizes of both splitters lead to applyIdealSizes, which retries the sizes that had no room
    // before.
    m_split->installEventFilter(this);
    m_editorColumn->installEventFilter(this);

    // The status bar draws the divider over its own top edge.
    m_statusBar = new WorkspaceStatusBar(m_state, m_connection, card);
    column->addWidget(m_statusBar);
    return card;
}

// A view 1200 wide gives 1200 - 10 - 8 = 1182; a view narrower than its margins gives 0, not a
// negative width.
int WorkspaceView::available() const
{
    return std::max(0, width() - leadingMargin - margin);
}

bool WorkspaceView::chatColumnVisible() const
{
    // With no tab open the editor area shows the full-size chat, so the column stays away.
    const bool wanted = m_defaults ? m_defaults->boolValue(showRightPaneKey, showRightPaneDefault)
                                   : showRightPaneDefault;
    return wanted && !m_state->tabs().isEmpty();
}

// The clamp doesn't touch the stored wish, so a wider window gives back the width the user chose.
double WorkspaceView::chatWidth() const
{
    const double desired = m_defaults ? m_defaults->doubleValue(chatWidthKey, chatWidthDefault)
                                      : double(chatWidthDefault);
    return ChatColumnWidth::clamped(desired, available());
}

// Asks isHidden rather than isVisible: until the window is on screen a wanted console isn't
// visible, and updateConsole would show it again and reset its sizes.
bool WorkspaceView::showsConsole() const
{
    return m_console && !m_console->isHidden();
}

void WorkspaceView::placeChildren()
{
    // In a view of 1200 by 800 this is x 10, y 8, 1182 wide and 784 high; a chat frame of 400 then
    // leaves the card 782.
    const QRect content = rect().adjusted(leadingMargin, margin, -margin, -margin);
    const int frame = int(std::lround(m_chatFrameWidth));
    const QRect editor(content.left(), content.top(), std::max(0, content.width() - frame),
                       content.height());
    // The drawer stays put while the card moves. It covers y 8 to 513, and the uncovered card
    // starts at 8 + 520 = 528, which leaves the gap of 14.
    m_drawer->setGeometry(editor.left(), editor.top(), editor.width(), drawerHeight);
    m_drawer->lower();
    m_card->setGeometry(editor.translated(0, m_cardOffset));
    // QRect::right() is the last column inside the rectangle, so the frame starts one further.
    m_chatFrame->setGeometry(editor.right() + 1, content.top(), frame, content.height());
    // The chat has its full width even while the frame is still growing or shrinking. The frame's
    // edge cuts it off, so its contents don't wrap anew at each animation step. The gap lies
    // inside the frame, which is why the frame's target width is the chat's width plus the gap.
    m_chat->setGeometry(int(ChatColumnWidth::gap), 0, int(std::lround(chatWidth())),
                        content.height());
    // Over the trailing edge, moved into the middle of the gap before the column.
    m_handle->setAvailable(available());
    m_handle->setGeometry(editor.right() + 1 - ChatResizeHandle::hitWidth
                              + int(ChatColumnWidth::gap) / 2,
                          editor.top(), ChatResizeHandle::hitWidth, editor.height());
    m_handle->raise();
}

void WorkspaceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // This can return without placing anything while the chat animates, so placeChildren has to
    // follow for the new size.
    updateChatColumn();
    placeChildren();
}

void WorkspaceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window, and leave
    // the drawer as it was.
    if (!event->spontaneous())
        closeDrawerAtOnce();
}

void WorkspaceView::followDefaults(const QString &key)
{
    if (key == showRightPaneKey || key == chatWidthKey)
        updateChatColumn();
    else if (key == showConsoleKey)
        updateConsole();
    else if (key == shortcutDefaultsKey(ShortcutAction::toggleExplorer))
        rebuildShortcut();
}

// A hidden view jumps to the end state, as does one with a duration of 0.
bool WorkspaceView::animates(int durationMS) const
{
    return durationMS > 0 && isVisible();
}

// The panel is made at the first showing and only hidden after that, so the same one comes back.
void WorkspaceView::updateConsole()
{
    const bool show = m_defaults && m_defaults->boolValue(showConsoleKey, showConsoleDefault);
    if (show == showsConsole())
        return;
    if (!show) {
        m_console->hide();
        return;
    }
    if (!m_console) {
        m_console = new ConsolePanel(m_state, m_editorColumn);
        m_console->setMinimumHeight(consoleMinimumHeight);
        m_editorColumn->addWidget(m_console);
    }
    m_console->show();
    // Set at each showing, so a height dragged earlier gives way to the ideal one.
    m_consoleSizesPending = true;
    applyIdealSizes();
}

// A request stays pending until its splitter is large enough and is then applied once, so later
// resizes don't undo the user's dragging.
void WorkspaceView::applyIdealSizes()
{
    // Before the column has its first real size the splitters would only scale these.
    if (m_consoleSizesPending && m_console && m_editorColumn->height() > tabsMinimumHeight) {
        m_consoleSizesPending = false;
        // With a height of 705 and a handle of 5 the total is 700, split into 520 and 180. At a
        // height of 300 only 115 would be left for the tabs, so 200 is asked for and the splitter
        // fits both into the space it has.
        const int total = m_editorColumn->height() - m_editorColumn->handleWidth();
        m_editorColumn->setSizes(
            {std::max(tabsMinimumHeight, total - consoleIdealHeight), consoleIdealHeight});
    }
    if (m_sidePaneSizesPending && m_split->width() > sidePaneIdeal) {
        m_sidePaneSizesPending = false;
        // With a width of 1105 and a handle of 5, the editor column gets 1100 - 360 = 740.
        const int total = m_split->width() - m_split->handleWidth();
        m_split->setSizes(
            {std::max(editorColumnMinimumBesidePane, total - sidePaneIdeal), sidePaneIdeal});
    }
}

bool WorkspaceView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_editorColumn || watched == m_split) && event->type() == QEvent::Resize)
        applyIdealSizes();
    return QWidget::eventFilter(watched, event);
}

// Compares keys, not contents: moving from one inspected row to another, or changing a draft of
// the same table, keeps the pane that is shown.
void WorkspaceView::updateSidePane()
{
    // A draft wins over the inspector; a draft of another table is a fresh form.
    QString key;
    if (const auto &draft = m_state->newRowDraft())
        key = QStringLiteral("insert:") + draft->schema + QLatin1Char('.') + draft->table;
    else if (m_state->inspectedRow())
        key = kInspectorKey;
    if (key == m_sidePaneKey)
        return;
    const bool wasShown = !m_sidePaneKey.isEmpty();
    m_sidePaneKey = key;
    if (m_sidePaneContent) {
        // Later: the click that closed it may still be on its way out of it.
        m_sidePaneContent->hide();
        // Detaching takes the old pane out of the layout at once, so the new one doesn't share the
        // column with it until the deletion runs.
        m_sidePaneContent->setParent(nullptr);
        m_sidePaneContent->deleteLater();
        m_sidePaneContent = nullptr;
    }
    if (key.isEmpty()) {
        m_sidePane->hide();
        m_editorColumn->setMinimumWidth(editorColumnMinimum);
        return;
    }
    m_sidePaneContent = key == kInspectorKey
        ? makeInspector()
        : WorkspaceContentViews::makeRowInsertPane(m_state, *m_state->newRowDraft(), m_sidePane);
    m_sidePane->layout()->addWidget(m_sidePaneContent);
    // Without the lower minimum the pane wouldn't fit in the narrowest view: 438 + 300 = 738, the
    // editor column's minimum when alone, leaving aside the splitter handle.
    m_editorColumn->setMinimumWidth(editorColumnMinimumBesidePane);
    m_sidePane->show();
    // Switching between the insert form and the inspector keeps the dragged width; only a pane
    // that appears anew gets the ideal one.
    if (!wasShown) {
        m_sidePaneSizesPending = true;
        applyIdealSizes();
    }
}

// The close button only clears the inspected row in the state; the change signal then makes
// updateSidePane remove this frame.
QWidget *WorkspaceView::makeInspector()
{
    auto *frame = new InspectorFrame(WorkspaceContentViews::makeRowInspectorPane(m_state, nullptr),
                                     m_sidePane);
    frame->setObjectName(QStringLiteral("InspectorFrame"));
    connect(frame->closeButton(), &QToolButton::clicked, this,
            [this] { m_state->setInspectedRow(std::nullopt); });
    return frame;
}

// Runs on tab changes, defaults changes and resizes. Coming or going is animated where possible, a
// change during a running animation only moves its end, and otherwise the width is set at once.
void WorkspaceView::updateChatColumn()
{
    const bool visible = chatColumnVisible();
    const double target = visible ? chatWidth() + ChatColumnWidth::gap : 0;
    const bool visibilityChanged = visible != m_chatVisible;
    m_chatVisible = visible;
    m_handle->setVisible(visible);
    // Shown before the animation starts, or the column would open unseen. A closing column is
    // hidden only once it has no width left.
    if (visible)
        m_chatFrame->show();
    if (visibilityChanged && animates(m_durations.chatMS)) {
        m_chatAnimation->stop();
        m_chatAnimation->setDuration(m_durations.chatMS);
        // Starts from the current width, so a column reversed at 200 on its way open closes from
        // 200 without a jump.
        m_chatAnimation->setStartValue(m_chatFrameWidth);
        m_chatAnimation->setEndValue(target);
        m_chatAnimation->start();
        return;
    }
    if (m_chatAnimation->state() == QAbstractAnimation::Running) {
        // A new width while coming or going: head for it.
        m_chatAnimation->setEndValue(target);
        return;
    }
    setChatFrameWidth(target);
    if (!visible)
        m_chatFrame->hide();
}

void WorkspaceView::setChatFrameWidth(double width)
{
    m_chatFrameWidth = width;
    placeChildren();
}

void WorkspaceView::drawerChanged()
{
    // The drawer may raise itself as it opens; it stays under the card sliding over it.
    m_drawer->lower();
    const int target = m_state->quickOpenActive() ? revealHeight : 0;
    if (!animates(m_durations.drawerMS)) {
        m_cardAnimation->stop();
        setCardOffset(target);
        return;
    }
    m_cardAnimation->stop();
    m_cardAnimation->setDuration(m_durations.drawerMS);
    // The stopped animation leaves m_cardOffset where it was, so a drawer toggled in mid-slide
    // turns back from there.
    m_cardAnimation->setStartValue(m_cardOffset);
    m_cardAnimation->setEndValue(target);
    m_cardAnimation->start();
}

// Gives the same y as placeChildren, margin plus offset, so a resize during the slide doesn't make
// the card jump.
void WorkspaceView::setCardOffset(int offset)
{
    m_cardOffset = offset;
    m_card->move(m_card->x(), margin + offset);
}

// With the duration at 0, the drawerChanged call that the setter triggers jumps instead of
// sliding. The old duration must be put back, or later openings wouldn't animate.
void WorkspaceView::closeDrawerAtOnce()
{
    m_cardAnimation->stop();
    const int duration = m_durations.drawerMS;
    m_durations.drawerMS = 0;
    m_state->setQuickOpenActive(false);
    m_durations.drawerMS = duration;
    // Covers the case where the flag was already false and the stopped animation left the card
    // partway.
    setCardOffset(0);
}

void WorkspaceView::rebuildShortcut()
{
    // An empty or unreadable stored text means the default, Ctrl+P.
    const QKeyCombination key = m_defaults
        ? keyCombination(shortcutBinding(ShortcutAction::toggleExplorer, std::nullopt, *m_defaults))
        : keyCombination(defaultShortcut(ShortcutAction::toggleExplorer));
    m_shortcut->setKey(QKeySequence(key));
}

// The flag changes before the sheet opens or closes. Closing makes the dialog report that it
// finished, which calls this again with false, and the early return ends the round.
void WorkspaceView::setShowingSavedQueries(bool showing)
{
    if (m_showingSavedQueries == showing)
        return;
    m_showingSavedQueries = showing;
    if (showing)
        presentSavedQueries();
    else if (m_savedQueriesSheet)
        m_savedQueriesSheet->close();
}

// Uses the same guard against repeated calls as setShowingSavedQueries.
void WorkspaceView::setShowingBoards(bool showing)
{
    if (m_showingBoards == showing)
        return;
    m_showingBoards = showing;
    if (showing)
        presentBoards();
    else if (m_boardsSheet)
        m_boardsSheet->close();
}

void WorkspaceView::presentSavedQueries()
{
    ModelContext *context = m_connection ? m_connection->modelContext() : nullptr;
    if (!context) {
        // Nothing to list without the store the connection lives in.
        m_showingSavedQueries = false;
        return;
    }
    // A context was found only through m_connection, so the connection is there for id().
    auto *sheet = new SavedQueriesSheet(
        *context, m_connection->id(), [this] { setShowingSavedQueries(false); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closed by the system (Escape, the window's close button): only the flag is cleared.
    connect(sheet, &QDialog::finished, this, [this] { setShowingSavedQueries(false); });
    // This QPointer turns null once the closed dialog is deleted, so a later request to close
    // finds nothing to do.
    m_savedQueriesSheet = sheet;
    sheet->open();
}

// Accepts either a finished dialog or a plain widget from the factory. Unlike presentSavedQueries
// it goes ahead when the context is null.
void WorkspaceView::presentBoards()
{
    QWidget *made = WorkspaceContentViews::makeBoardsSheet(
        m_state, modelContext(), [this] { setShowingBoards(false); }, nullptr);
    auto *sheet = qobject_cast<QDialog *>(made);
    if (sheet) {
        // The flags have to be passed along: setParent with a parent alone would turn the dialog
        // into a child widget inside the view.
        sheet->setParent(this, sheet->windowFlags() | Qt::Dialog);
    } else {
        // A plain widget gets a dialog around it, which then owns it, so the steps below work for
        // both kinds.
        sheet = new QDialog(this);
        sheet->setWindowTitle(QStringLiteral("Boards"));
        auto *layout = new QVBoxLayout(sheet);
        layout->addWidget(made);
        sheet->resize(560, 420);
    }
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { setShowingBoards(false); });
    m_boardsSheet = sheet;
    sheet->open();
}

} // namespace vantorel
