/*
 * Switches a workspace's chat between the empty layout and the transcript as the message list
 * fills or empties, carrying the typed texts and the caret across. Both pages share one
 * ComposerActions and sit in a content widget under the dimming cover. Signals from the chat, the
 * stored connections, the actions and the workspace state drive the refresh and follow methods;
 * those for the key, the theme and the latest proposal compare with the value held and pass on
 * only a change. Focus requests go to the box of the current page.
 */
#include "WorkspaceChatView.h"

#include "ChatAskField.h"
#include "ChatComposerBox.h"
#include "ChatEmbeddedViews.h"
#include "ChatTranscript.h"
#include "ComposerModeSwitcher.h"
#include "ComposerToolbar.h"
#include "DockedComposer.h"
#include "WorkspaceChatDocked.h"
#include "WorkspaceChatEmpty.h"

#include "core/agents/ProviderCatalogue.h"
#include "core/ai/OllamaService.h"
#include "core/app/WorkspaceCommands.h"
#include "core/chat/ChatViewRules.h"
#include "core/chat/TranscriptFacts.h"
#include "core/platform/AppNotifications.h"
#include "core/store/Connection.h"
#include "core/store/FetchObserver.h"
#include "ui/editor/SQLEditor.h"
#include "ui/editor/SmartSQLTextView.h"
#include "ui/kit/KitColors.h"
#include "ui/workspace/WorkspaceContentViews.h"
#include "ui/workspace/WorkspaceView.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace vantorel {

namespace {

constexpr double kCoverOpacity = 0.5;
constexpr int kCoverFadeMs = 180;

// Laid over the chat while quick open is up: the background at half strength makes the chat
// read as faded, and pointer presses land here, not on the chat.
class DimmingCover : public QWidget
{
public:
    explicit DimmingCover(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("workspaceChatDimming"));
    }
    // The strength also decides visibility. At 0 the cover hides, so once a fade out has ended the
    // pointer reaches the chat again.
    void setStrength(double strength)
    {
        m_strength = strength;
        setVisible(strength > 0);
        update();
    }
    double strength() const { return m_strength; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor background = fullSizeChatBackground(KitColors::isDark(this));
        QPainter(this).fillRect(rect(), KitColors::withOpacity(background, m_strength));
    }

private:
    double m_strength = 0;
};

// Fills in only a missing provider lookup, so a lookup given by the caller is kept.
ComposerServices withAppCatalogue(ComposerServices services)
{
    // The in-app default does not know the coding agents, which need no key.
    if (!services.providers)
        services.providers = [](const QString &id) { return llmProvider(id); };
    return services;
}

// Walks up from the widget itself and gives null when no workspace view encloses it.
WorkspaceView *enclosingWorkspace(QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<WorkspaceView *>(widget))
            return view;
    }
    return nullptr;
}

// A dialog counts as a sheet only if it has a parent; a modal widget counts whether or not its
// window is the active one.
bool keyWindowShowsSheet()
{
    QWidget *keyWindow = QApplication::activeWindow();
    const bool isSheet = qobject_cast<QDialog *>(keyWindow) && keyWindow->parentWidget();
    return isSheet || QApplication::activeModalWidget() != nullptr;
}

} // namespace

// The members are set up in the header's order, which matters here: the actions read m_state and
// m_services, so both must be declared before them.
WorkspaceChatView::WorkspaceChatView(WorkspaceStatePtr state, ModelContext *context,
                                     UserDefaults *defaults, QWidget *parent,
                                     WorkspaceChatServices services)
    : QWidget(parent),
      m_state(std::move(state)),
      m_context(context),
      m_services(std::move(services)),
      m_actions(std::make_unique<ComposerActions>(
          m_state, context, withAppCatalogue(m_services.composer), ComposerOptions {}))
{
    setObjectName(QStringLiteral("WorkspaceChatView"));
    m_connections = new FetchObserver(context, FetchDescriptor::of<Connection>(), this);
    // The layouts take m_theme when they are built, so it is looked up first. As m_docked is still
    // null at this point, the call only stores the theme.
    refreshTheme();
    buildLayouts(context, defaults);
    installComposerModeShortcuts(this, *m_actions);

    ChatStore &chat = *m_state->chat();
    connect(&chat, &ChatStore::messagesChanged, this, &WorkspaceChatView::followMessages);
    // A turn's prose is parsed into blocks as it ends, without a change of the list.
    connect(&chat, &ChatStore::isStreamingChanged, this,
            &WorkspaceChatView::refreshLatestProposal);
    connect(m_connections, &FetchObserver::changed, this, &WorkspaceChatView::refreshTheme);
    connect(m_actions.get(), &ComposerActions::modelChanged, this,
            &WorkspaceChatView::refreshHasKey);
    connect(&m_actions->presence(), &ProviderKeyPresence::changed, this,
            &WorkspaceChatView::refreshHasKey);
    if (context)
        connect(context, &ModelContext::didSave, this, &WorkspaceChatView::refreshHasKey);
    connect(m_state.get(), &WorkspaceState::quickOpenActiveChanged, this,
            &WorkspaceChatView::followQuickOpen);
    connect(&AppNotifications::instance(), &AppNotifications::posted, this,
            [this](const QString &name) {
                if (name == WorkspaceNotification::workspaceFocusChat)
                    scheduleModeFocus();
            });
    // Set directly, since refreshHasKey returns early when the value equals the initial false.
    // This way the transcript is told the starting value in both cases.
    m_hasKey = m_actions->hasKey().value_or(false);
    transcript()->setHasKey(m_hasKey);
    refreshLatestProposal();
    // Quick open may already be up when the view is made. No focus is scheduled from here, because
    // the view has not been shown yet.
    followQuickOpen();
}

WorkspaceChatView::~WorkspaceChatView() = default;

// Outside a workspace view the chat gets a null store and null defaults. It then follows no saves,
// and showSettings does nothing.
void WorkspaceChatView::install()
{
    WorkspaceContentViews::setWorkspaceChatViewFactory(
        [](WorkspaceStatePtr workspace, QWidget *parent) -> QWidget * {
            WorkspaceView *view = enclosingWorkspace(parent);
            return new WorkspaceChatView(std::move(workspace),
                                         view ? view->modelContext() : nullptr,
                                         view ? view->defaults() : nullptr, parent);
        });
}

void WorkspaceChatView::buildLayouts(ModelContext *context, UserDefaults *defaults)
{
    m_content = new QWidget(this);
    m_pages = new QStackedLayout(m_content);
    m_empty = new WorkspaceChatEmpty(*m_actions, context, m_theme, m_content);
    ChatBubbleContext bubbles;
    bubbles.workspace = m_state;
    bubbles.host.defaults = defaults;
    bubbles.host.context = context;
    bubbles.connectionID = m_state->connectionID();
    bubbles.chatView = this;
    // The transcript and the docked composer start without a parent; WorkspaceChatDocked takes
    // them over just below.
    auto *transcript = new ChatTranscript(*m_state->chat(), ChatTranscriptStyle::fullSize(),
                                          bubbles, m_theme);
    auto *docked = new DockedComposer(*m_actions, context, m_theme);
    m_docked = new WorkspaceChatDocked(transcript, docked, m_content);
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_docked);
    // A chat that already has messages opens on the transcript at once, with no switch and no
    // texts to carry.
    m_pages->setCurrentWidget(m_state->chat()->messages().isEmpty()
                                  ? static_cast<QWidget *>(m_empty)
                                  : static_cast<QWidget *>(m_docked));

    connect(m_empty, &WorkspaceChatEmpty::configureRequested, this,
            &WorkspaceChatView::showSettings);
    connect(docked->toolbar(), &ComposerToolbar::configureRequested, this,
            &WorkspaceChatView::showSettings);
    connect(transcript, &ChatTranscript::showSettingsRequested, this,
            &WorkspaceChatView::showSettings);
    // Each page has its own box and either can be the current one, so both ask fields are watched
    // for losing the focus.
    for (ChatComposerBox *box : {m_empty->box(), docked->box()}) {
        box->askField()->installEventFilter(this);
        box->setChatScope(this);
    }

    // Made after the pages so that it starts above them in the content widget; followQuickOpen
    // raises it again before each use.
    m_cover = new DimmingCover(m_content);
    m_cover->hide();
    m_coverFade = new QVariantAnimation(this);
    m_coverFade->setDuration(kCoverFadeMs);
    m_coverFade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_coverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        static_cast<DimmingCover *>(m_cover)->setStrength(value.toDouble());
    });
}

bool WorkspaceChatView::showsTranscript() const { return m_pages->currentWidget() == m_docked; }

ChatTranscript *WorkspaceChatView::transcript() const { return m_docked->transcript(); }

DockedComposer *WorkspaceChatView::dockedComposer() const { return m_docked->composer(); }

ChatComposerBox *WorkspaceChatView::currentBox() const
{
    return showsTranscript() ? dockedComposer()->box() : m_empty->box();
}

// The page changes only when the list turns from empty to filled or back; a further message in a
// shown transcript refreshes just the proposal. The flag joins several changes in one turn into a
// single queued switch.
void WorkspaceChatView::followMessages()
{
    refreshLatestProposal();
    const bool wantsTranscript = !m_state->chat()->messages().isEmpty();
    if (wantsTranscript == showsTranscript() || m_switchQueued)
        return;
    // After the turn of the send that changed the list, so that the box it came from has
    // cleared its text before the texts move over.
    m_switchQueued = true;
    QMetaObject::invokeMethod(this, &WorkspaceChatView::switchLayout, Qt::QueuedConnection);
}

void WorkspaceChatView::switchLayout()
{
    // Cleared before the early return, or later changes of the list could never queue a switch
    // again. The list is also read afresh, since a message added and removed before this ran
    // leaves nothing to switch.
    m_switchQueued = false;
    const bool wantsTranscript = !m_state->chat()->messages().isEmpty();
    if (wantsTranscript == showsTranscript())
        return;
    // The box and the focus must be read before the page changes: currentBox depends on the page
    // shown, and hiding the old page takes the focus from its fields.
    ChatComposerBox *from = currentBox();
    QWidget *focused = QApplication::focusWidget();
    const bool askHadFocus = focused == from->askField();
    const bool sqlHadFocus = focused && from->sqlEditor()->isAncestorOf(focused);
    m_pages->setCurrentWidget(wantsTranscript ? static_cast<QWidget *>(m_docked)
                                              : static_cast<QWidget *>(m_empty));
    // The same call now gives the other page's box.
    ChatComposerBox *to = currentBox();
    carryTexts(from, to);
    // The caret moves with the texts: the page change alone would hand it to the first view
    // of the new page, and the ask field's own attempts wait while the answer streams, so a
    // follow-up typed at once would go nowhere.
    if (askHadFocus)
        to->focusAskField();
    else if (sqlHadFocus)
        to->sqlEditor()->textView()->setFocus(Qt::OtherFocusReason);
    scheduleModeFocus();
}

// Replaces whatever the target held. The source keeps its own copy, which does no harm because a
// switch back overwrites it with the newer texts.
void WorkspaceChatView::carryTexts(ChatComposerBox *from, ChatComposerBox *to)
{
    to->askField()->setPlainText(from->askField()->toPlainText());
    to->setSQLText(from->sqlText());
}

void WorkspaceChatView::refreshHasKey()
{
    // While it is not known whether there is a key, the answer counts as no key. A key that turns
    // out to exist comes in later through the presence signal.
    const bool hasKey = m_actions->hasKey().value_or(false);
    if (hasKey == m_hasKey)
        return;
    m_hasKey = hasKey;
    transcript()->setHasKey(hasKey);
    // The demonstration ends once a real backend can answer.
    if (hasKey)
        m_state->chat()->clearDemoChat();
}

void WorkspaceChatView::refreshTheme()
{
    const ConnectionTheme theme
        = storedConnectionTheme(m_connections, m_state->connectionID(), m_theme);
    // Themes are compared by id alone, so a theme with the held id is not applied again. The check
    // for an empty id lets the first lookup through even if its id is empty too.
    if (theme.id == m_theme.id && !m_theme.id.isEmpty())
        return;
    m_theme = theme;
    // During construction there are no layouts to update yet; they are given m_theme when they are
    // built.
    if (!m_docked)
        return;
    m_empty->setTheme(theme);
    dockedComposer()->box()->setTheme(theme);
    transcript()->setTheme(theme);
}

// Runs after list changes and again when streaming starts or ends, since a proposal can appear in
// a message that is already in the list. The transcript is told only when the id differs,
// including a change to none.
void WorkspaceChatView::refreshLatestProposal()
{
    const std::optional<QUuid> latest = vantorel::latestProposalID(m_state->chat()->messages());
    if (latest == m_latestProposalID)
        return;
    m_latestProposalID = latest;
    transcript()->setLatestProposalID(latest);
}

void WorkspaceChatView::followQuickOpen()
{
    const bool active = m_state->quickOpenActive();
    // Disabling the content takes the keyboard focus from the fields inside it, which is why the
    // focus is scheduled again when quick open closes.
    m_content->setEnabled(!active);
    auto *cover = static_cast<DimmingCover *>(m_cover);
    m_coverFade->stop();
    // The fade starts from the strength shown now, so a reversal does not jump: closing quick open
    // when the cover has reached 0.3 fades from 0.3 to 0.
    m_coverFade->setStartValue(cover->strength());
    m_coverFade->setEndValue(active ? kCoverOpacity : 0.0);
    if (active) {
        cover->setGeometry(m_content->rect());
        cover->raise();
    }
    m_coverFade->start();
    // Before the first show the focus is left to focusOnAppear.
    if (!active && m_shownOnce)
        scheduleModeFocus();
}

void WorkspaceChatView::scheduleAskFocus() { currentBox()->scheduleFocus(ComposerMode::ask); }

void WorkspaceChatView::scheduleSQLFocus() { currentBox()->scheduleFocus(ComposerMode::sql); }

void WorkspaceChatView::scheduleModeFocus()
{
    if (m_state->composerMode() == ComposerMode::sql)
        scheduleSQLFocus();
    else
        scheduleAskFocus();
}

void WorkspaceChatView::showSettings()
{
    // Does nothing while an earlier sheet still exists or when there is no store. Both are guarded
    // pointers, so they turn null once their object is destroyed.
    if (m_sheet || !m_context)
        return;
    m_sheet = ChatEmbeddedViews::aiSetupSheet(*m_context, this);
    // The user may have added or removed a key in the sheet, so the presence is looked up again
    // and the result applied when it finishes.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_actions->refreshKeyPresence();
        refreshHasKey();
    });
    m_sheet->open();
}

bool WorkspaceChatView::event(QEvent *event)
{
    // Only this widget's own change of parent arrives here. If an ancestor moves to another window
    // there is no such event, so showEvent checks the window too.
    if (event->type() == QEvent::ParentChange)
        watchWindow();
    return QWidget::event(event);
}

// Both boxes' ask fields and the watched window come through here. A field that loses the focus
// leads to a request to the current page's box, which need not be the box it belongs to. The
// events themselves still go on to their targets.
bool WorkspaceChatView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        scheduleModeFocus();
    else if (event->type() == QEvent::FocusOut && qobject_cast<ChatAskField *>(watched))
        scheduleAskFocus();
    return QWidget::eventFilter(watched, event);
}

// The focus follows the window this view is in becoming active, and only that window.
void WorkspaceChatView::watchWindow()
{
    QWidget *host = window();
    if (host == m_watchedWindow)
        return;
    // The filter comes off the old window first, or its activation would still reach this view
    // after a move. The guarded pointer is null if that window has been destroyed.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = host;
    // When the view is itself the window it is recorded but not filtered.
    if (host && host != this)
        host->installEventFilter(this);
}

// The key presence and the Ollama models are looked up on each show, as both can change while the
// view is hidden. The direct focus is given on the first show only.
void WorkspaceChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchWindow();
    m_actions->refreshKeyPresence();
    refreshOllama(this);
    if (!m_shownOnce) {
        m_shownOnce = true;
        focusOnAppear();
    }
}

// Sets the focus at once instead of scheduling it, and leaves it alone while a sheet is up so as
// not to take it from there.
void WorkspaceChatView::focusOnAppear()
{
    if (keyWindowShowsSheet())
        return;
    if (m_state->composerMode() == ComposerMode::sql)
        currentBox()->sqlEditor()->textView()->setFocus(Qt::OtherFocusReason);
    else
        currentBox()->askField()->setFocus(Qt::OtherFocusReason);
}

// The caller does not wait for the task, so it can outlive the view. The guarded pointer is read
// only before the first suspension, and nothing of the view is touched after it.
QCoro::Task<> WorkspaceChatView::refreshOllama(QPointer<WorkspaceChatView> self)
{
    if (self && self->m_services.refreshOllamaModels) {
        co_await self->m_services.refreshOllamaModels();
        co_return;
    }
    // The answer is not used here: the lookup refreshes what the model menus list.
    co_await OllamaService::shared().installedModels();
}

void WorkspaceChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
    // The cover is in no layout, so it has to follow each resize to go on covering the chat while
    // quick open is up.
    m_cover->setGeometry(m_content->rect());
}

} // namespace vantorel
