/*
 * Assembles the assistant's chat pane: a header, the transcript and a composer, all working on one
 * workspace state. ComposerActions holds the mode and model choices, and the parts of the pane act
 * through it and not on each other. Changes come back as signals from the chat, the stored rows,
 * the key presence and the workspace, and each leads to a small refresh method that re-reads the
 * current value and passes it to the widgets. The constructor depends on its order: actions and
 * theme first, then the widgets, then the connections, then a first refresh. Keyboard focus is
 * moved only through the composer box.
 */
#include "AIChatView.h"

#include "AssistantEmptyState.h"
#include "ChatComposerBox.h"
#include "ChatEmbeddedViews.h"
#include "ChatTranscript.h"
#include "ComposerModeSwitcher.h"
#include "FadingDivider.h"
#include "ModelPickerMenu.h"
#include "QueryModeControl.h"

#include "core/agents/ProviderCatalogue.h"
#include "core/ai/OllamaService.h"
#include "core/app/WorkspaceCommands.h"
#include "core/chat/ChatViewRules.h"
#include "core/chat/TranscriptFacts.h"
#include "core/platform/AppNotifications.h"
#include "core/store/Connection.h"
#include "core/store/FetchObserver.h"
#include "core/store/LLMSettings.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitDivider.h"
#include "ui/kit/KitSymbols.h"
#include "ui/workspace/WorkspaceContentViews.h"
#include "ui/workspace/WorkspaceView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kHeaderSymbolPixels = 14;

// The buttons carry only an icon, so the tooltip text doubles as the accessible name. With no
// focus policy, a click on them leaves the keyboard where it was, for instance in the composer.
QToolButton *headerButton(const QString &objectName, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(kHeaderSymbolPixels, kHeaderSymbolPixels));
    return button;
}

// The colours are baked into the pixmaps, so the icon doesn't follow a palette change by itself;
// changeEvent calls this again.
void tintSymbol(QToolButton *button, const QString &symbol)
{
    const bool dark = KitColors::isDark(button);
    const qreal ratio = button->devicePixelRatioF();
    QIcon icon;
    icon.addPixmap(
        KitSymbols::tinted(symbol, kHeaderSymbolPixels, KitColors::secondary(dark), ratio));
    // The style's own disabled look brightens it on a dark palette; fainter reads as off.
    icon.addPixmap(
        KitSymbols::tinted(symbol, kHeaderSymbolPixels, KitColors::tertiary(dark), ratio),
        QIcon::Disabled);
    button->setIcon(icon);
}

// The empty state as the pane stacks it: padded 8 above and below.
QWidget *paddedEmptyState()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("aiChatEmptyState"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 8, 0, 8);
    column->addWidget(new AssistantEmptyState(holder));
    return holder;
}

// The enclosing workspace view's store and defaults.
WorkspaceView *workspaceViewAround(QWidget *widget)
{
    // The search begins with the widget itself, so a workspace view passed in directly is found. A
    // null widget gives null.
    for (; widget; widget = widget->parentWidget()) {
        if (auto *view = qobject_cast<WorkspaceView *>(widget))
            return view;
    }
    return nullptr;
}

} // namespace

void AIChatView::install()
{
    // The parent passed to the factory is the only way to the store and defaults, so it must
    // already sit inside the workspace view. Otherwise both are null and the pane is built without
    // them.
    WorkspaceContentViews::setAIChatViewFactory(
        [](WorkspaceStatePtr workspace, QWidget *parent) -> QWidget * {
            WorkspaceView *view = workspaceViewAround(parent);
            ModelContext *context = view ? view->modelContext() : nullptr;
            UserDefaults *defaults = view ? view->defaults() : nullptr;
            return new AIChatView(std::move(workspace), context, defaults, {}, parent);
        });
}

AIChatView::AIChatView(WorkspaceStatePtr state, ModelContext *context, UserDefaults *defaults,
                       AIChatViewOptions options, QWidget *parent)
    : QWidget(parent),
      m_state(std::move(state)),
      m_context(context),
      m_defaults(defaults),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("AIChatView"));
    // One surface for header, transcript and composer: the window's background, not the
    // backdrop's tint showing through around the transcript.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    ComposerServices services = m_options.services;
    // A lookup supplied in the options wins; the provider catalogue only fills the gap.
    if (!services.providers)
        services.providers = [](const QString &id) {
            return llmProvider(id);
        };
    ComposerOptions composer;
    composer.checksQuickOpen = false;
    composer.passesSavedQueries = true;
    composer.ownsModelChoice = true;
    // Made before any widget, because the mode switcher, the composer box and the model menu are
    // all built from it.
    m_actions = std::make_unique<ComposerActions>(m_state, context, std::move(services), composer);
    // Without a store there are no rows to watch, so both observers stay unset.
    if (context) {
        m_connections = new FetchObserver(context, FetchDescriptor::of<Connection>(), this);
        m_settings = new FetchObserver(context, FetchDescriptor::of<LLMSettings>(), this);
        connect(m_connections, &FetchObserver::changed, this, &AIChatView::refreshTheme);
        // The row decides while the pane has no choice of its own, so its menu follows too.
        connect(m_settings, &FetchObserver::changed, this, &AIChatView::refreshModel);
    }
    // No widget exists yet, so this only settles m_theme, which the transcript and the composer
    // box then take in their constructors.
    refreshTheme();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    buildTranscript();
    column->addWidget(m_transcript, 1);
    column->addWidget(new KitDivider(this));
    column->addWidget(buildComposer());
    installComposerModeShortcuts(this, *m_actions);
    // Comes after the widgets, since the handlers connected here use m_newChat, m_transcript and
    // m_box.
    followWorkspace();
    // The signals report later changes only, so these three calls bring the widgets to the state
    // the workspace already has.
    refreshNewChat();
    refreshHasKey();
    refreshLatestProposal();
}

AIChatView::~AIChatView() = default;

void AIChatView::followWorkspace()
{
    ChatStore &chat = *m_state->chat();
    connect(&chat, &ChatStore::messagesChanged, this, &AIChatView::refreshNewChat);
    // Three signals lead to the same refresh and may arrive close together; refreshLatestProposal
    // drops the repeats by comparing ids.
    connect(&chat, &ChatStore::messagesChanged, this, &AIChatView::refreshLatestProposal);
    connect(&chat, &ChatStore::isStreamingChanged, this, &AIChatView::refreshLatestProposal);
    connect(&chat, &ChatStore::chatGenerationChanged, this, &AIChatView::refreshLatestProposal);
    connect(&m_actions->presence(), &ProviderKeyPresence::changed, this,
            &AIChatView::refreshHasKey);
    connect(m_actions.get(), &ComposerActions::modelChanged, this, &AIChatView::refreshModel);
    // Choosing Ask, even the mode already shown, hands the ask field the keyboard at once.
    connect(m_actions.get(), &ComposerActions::focusRequested, this, [this](ComposerMode mode) {
        if (mode == ComposerMode::ask)
            m_box->focusAskField();
    });
    // The notification object is shared by the whole application, so every posted name arrives
    // here and receive has to pick out its own.
    connect(&AppNotifications::instance(), &AppNotifications::posted, this, &AIChatView::receive);
    // Taken as the starting point for quickOpenChanged, so a quick open already showing when the
    // pane is built still counts as closing later.
    m_wasQuickOpen = m_state->quickOpenActive();
    connect(m_state.get(), &WorkspaceState::quickOpenActiveChanged, this,
            &AIChatView::quickOpenChanged);
}

QWidget *AIChatView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("aiChatHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    m_newChat = headerButton(QStringLiteral("aiChatNewChat"), QStringLiteral("New chat"), header);
    m_modeSwitcher = new ComposerModeSwitcher(*m_actions, ComposerModeSwitcher::Style::header,
                                              header);
    m_close = headerButton(QStringLiteral("aiChatClose"), QStringLiteral("Close chat"), header);
    row->addWidget(m_newChat);
    // This stretch and its twin after the switcher share the spare width equally, which centres
    // the switcher between the two buttons.
    row->addStretch(1);
    row->addWidget(m_modeSwitcher);
    row->addStretch(1);
    row->addWidget(m_close);
    m_headerDivider = new FadingDivider(m_options.dividerFade, header);
    tintSymbol(m_newChat, QStringLiteral("square.and.pencil"));
    tintSymbol(m_close, QStringLiteral("xmark"));

    connect(m_newChat, &QToolButton::clicked, this, [this] { m_state->chat()->newChat(); });
    // The column answers the toggle; the chat itself stays as it is.
    connect(m_close, &QToolButton::clicked, this,
            [] { postWorkspaceNotification(WorkspaceNotification::workspaceToggleAssistant); });
    return header;
}

void AIChatView::buildTranscript()
{
    ChatBubbleContext context;
    context.workspace = m_state;
    context.host = m_options.host;
    // Host values from the options come first, and the pane's own defaults and store fill whatever
    // is missing. This must be finished before the context is moved into the transcript.
    if (!context.host.defaults)
        context.host.defaults = m_defaults;
    if (!context.host.context)
        context.host.context = m_context;
    context.connectionID = m_state->connectionID();
    context.chatView = this;
    m_transcript = new ChatTranscript(*m_state->chat(), ChatTranscriptStyle::pane(),
                                      std::move(context), m_theme, this);
    m_transcript->setObjectName(QStringLiteral("aiChatTranscript"));
    m_transcript->setEmptyState(paddedEmptyState());
    connect(m_transcript, &ChatTranscript::showSettingsRequested, this, &AIChatView::showSettings);
    connect(m_transcript->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &AIChatView::followScroll);
}

QWidget *AIChatView::buildComposer()
{
    auto *region = new QWidget(this);
    region->setObjectName(QStringLiteral("aiChatComposer"));
    auto *column = new QVBoxLayout(region);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    m_box = new ChatComposerBox(*m_actions, m_theme, false, region);
    m_box->usePaneLook();
    m_box->setChatScope(this);
    column->addWidget(m_box);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    // A pick isn't written to the menu here. It goes to selectModel, and the modelChanged signal
    // then brings the outcome back through refreshModel, the same way a change made elsewhere
    // arrives.
    m_modelMenu = new ModelPickerMenu(
        m_actions->currentProviderID(), m_actions->currentModelID(),
        [this](const QString &providerID, const QString &modelID) {
            m_actions->selectModel(providerID, modelID);
        },
        [this] { showSettings(); }, region);
    m_queryMode = new QueryModeControl(m_state, m_context, region);
    controls->addWidget(m_modelMenu);
    controls->addStretch(1);
    controls->addWidget(m_queryMode);
    column->addLayout(controls);
    return region;
}

void AIChatView::refreshNewChat()
{
    // An empty chat has nothing to start afresh from, so the button is off until there is a
    // message.
    m_newChat->setEnabled(!m_state->chat()->messages().isEmpty());
}

void AIChatView::refreshTheme()
{
    // The connection's theme is looked up again on every change of the stored connections,
    // including changes to other connections. The comparison below keeps those from restyling the
    // pane.
    const ConnectionTheme theme
        = storedConnectionTheme(m_connections, m_state->connectionID(), m_theme);
    // Identity is the id alone: a changed theme is a changed id.
    if (m_transcript && theme == m_theme)
        return;
    m_theme = theme;
    // Both pointers are null during the constructor's first call, before the widgets are made.
    if (m_transcript)
        m_transcript->setTheme(theme);
    if (m_box)
        m_box->setTheme(theme);
}

void AIChatView::refreshModel()
{
    if (m_modelMenu)
        m_modelMenu->setCurrent(m_actions->currentProviderID(), m_actions->currentModelID());
    // Another model can mean another provider, so the answer about the key has to be looked up
    // again.
    refreshHasKey();
}

void AIChatView::refreshHasKey()
{
    // The answer has three states: yes, no and not known yet. While it is unknown the transcript
    // keeps the last answer, and ProviderKeyPresence::changed runs this method again.
    const std::optional<bool> hasKey = m_actions->hasKey();
    if (!hasKey) {
        // Known soon: the read's answer comes back through the presence map.
        m_actions->presence().request(m_actions->currentProviderID());
        return;
    }
    // Only a known no followed by a yes counts. An empty m_hasKey doesn't equal false, so a first
    // answer of yes leaves the chat alone, while no and then yes clears the demo chat. Moving from
    // a provider without a key to one with a key counts as well.
    const bool becameConfigured = m_hasKey == false && *hasKey;
    // Must follow the comparison above, which needs the previous answer.
    m_hasKey = hasKey;
    m_transcript->setHasKey(*hasKey);
    if (becameConfigured)
        m_state->chat()->clearDemoChat();
}

void AIChatView::refreshLatestProposal()
{
    const std::optional<QUuid> latest = vantorel::latestProposalID(m_state->chat()->messages());
    // Both sides are optional, so two empty values are equal too, and a chat without proposals
    // doesn't disturb the transcript with each new message.
    if (latest == m_latestProposalID)
        return;
    m_latestProposalID = latest;
    m_transcript->setLatestProposalID(latest);
}

void AIChatView::followScroll()
{
    // At scroll values 0 and 1 the divider is off; from 2 on it shows that content lies under the
    // header.
    m_headerDivider->setOn(m_transcript->verticalScrollBar()->value() > 1);
}

void AIChatView::focusComposer()
{
    // Narrowed away or without a tab beside it, the pane is off screen and keeps its hands off
    // the keyboard.
    if (!isVisible())
        return;
    // The SQL field is reached by raising a tick on the box, while the other modes focus the ask
    // field directly.
    if (m_state->composerMode() == ComposerMode::sql)
        m_box->raiseSQLFocusTick();
    else
        m_box->focusAskField();
}

void AIChatView::receive(const QString &name)
{
    // While quick open is up it keeps the keyboard, so a focus request is dropped, not stored.
    // When quick open closes, quickOpenChanged focuses the composer anyway.
    if (name != WorkspaceNotification::workspaceFocusChat || m_state->quickOpenActive())
        return;
    focusComposer();
}

void AIChatView::quickOpenChanged()
{
    const bool active = m_state->quickOpenActive();
    // Only the step from open to closed moves the focus. Opening, or a signal that repeats the
    // same value, just updates m_wasQuickOpen.
    const bool closed = m_wasQuickOpen && !active;
    m_wasQuickOpen = active;
    if (closed)
        focusComposer();
}

void AIChatView::showSettings()
{
    // One sheet at a time, and none without a store, because the sheet is built on the
    // dereferenced context.
    if (m_setupSheet || !m_context)
        return;
    // The sheet deletes itself as it closes, which clears the pointer; what it stored comes
    // back through the settings row and the key-presence map.
    m_setupSheet = ChatEmbeddedViews::aiSetupSheet(*m_context, this);
    m_setupSheet->open();
}

void AIChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opened beside a tab, the pane shows where the chat is now: its end.
    if (!event->spontaneous())
        m_transcript->snapToBottom();
    // Unlike the scroll above, the steps from here on also run for spontaneous shows, such as a
    // minimised window coming back, so a model or key changed meanwhile is picked up. The reader's
    // scroll position is kept in that case.
    m_actions->adoptStoredModel();
    m_actions->refreshKeyPresence();
    if (m_options.refreshesLocalModels)
        refreshLocalModels();
}

void AIChatView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The background set up in the constructor changes the palette before the header exists.
    if (event->type() == QEvent::PaletteChange && m_newChat) {
        // Both header buttons are made in buildHeader, so the check on m_newChat stands for
        // m_close as well.
        tintSymbol(m_newChat, QStringLiteral("square.and.pencil"));
        tintSymbol(m_close, QStringLiteral("xmark"));
    }
}

// showEvent drops the returned task, so showing the pane doesn't wait for the answer and the
// coroutine finishes on its own.
QCoro::Task<> AIChatView::refreshLocalModels()
{
    // Renews the shared service's record of installed models, which the model menu reads; it
    // touches nothing of the pane, so a pane gone meanwhile is no matter.
    co_await OllamaService::shared().installedModels();
}

} // namespace vantorel
