/*
 * Builds the body of the AI set-up over an AISetupModel and keeps the two in step. What the user
 * picks or types is written into the model; its changed signal then runs refresh(), which reads
 * the state back and shows the section of the current source. The sections are all built before
 * changed is connected, since refresh() touches the widgets of hidden sections too. The model
 * picker has a selection and a server address of its own, so makeLocalSection() ties both to the
 * model by hand. Return in the key or server field leaves as submitted(), and the save itself is
 * the host's.
 */
#include "AISetupSections.h"

#include "AISetupParts.h"
#include "core/ai/OllamaConfig.h"
#include "core/ai/OllamaService.h"
#include "ui/kit/KitBusyIndicator.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitField.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbolView.h"
#include "ui/kit/KitText.h"
#include "ui/tables/SegmentedPicker.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kColumn = AISetupSections::kColumn;
constexpr int kLockWidth = 11;
constexpr int kFooterGap = 6;

// Hands back the bare widget and, through the out parameter, its layout. The margins are zero so
// that nested columns keep one left edge; the caller still has to put the widget in a layout of
// its own.
QWidget *column(int spacing, QWidget *parent, QVBoxLayout **layout)
{
    auto *widget = new QWidget(parent);
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

} // namespace

// Enter on the number pad arrives with KeypadModifier set, so that bit is masked out before the
// test. Shift+Return or Ctrl+Return still carries another modifier and is not plain.
bool aiSetupIsPlainReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The order counts: heightForWidth() measures the label as it stands, so text, wrapping and font
// must be in place before it is asked. The height is then fixed, which means a later change of
// text has to come through here again. Empty text gives height 0, so the label takes no room of
// its own.
void aiSetupSetWrapped(QLabel *label, const QString &text, int width)
{
    KitText::setPlainText(label, text);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    label->setFixedHeight(text.isEmpty() ? 0 : label->heightForWidth(width));
}

QUrl AISetupSections::installClaudeCodeURL()
{
    return QUrl(QStringLiteral(
        "https://docs.anthropic.com/en/docs/claude-code/quickstart#step-1-install-claude-code"));
}

AISetupSections::AISetupSections(AISetupModel &model, const OllamaService &ollama,
                                 OllamaModelPickerOptions picker,
                                 std::function<void(const QUrl &)> openURL, QWidget *parent)
    : QWidget(parent), m_model(model), m_openURL(std::move(openURL))
{
    // Links in the picker open the same way as the others here unless the caller gave the picker
    // its own opener. The member is read, not the parameter, which was moved from in the
    // initialiser list.
    if (!picker.openURL)
        picker.openURL = m_openURL;
    setFixedWidth(kColumn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    // The order is a contract: the picked index is cast straight to AISetupModel::Source, and
    // refresh() casts back, so the segments must follow the enum's values. "Local model" is left
    // out when there is no local provider, and being last it shifts no other index. Its section is
    // built all the same, because refresh() uses it without asking.
    QStringList segments {QStringLiteral("Coding agent"), QStringLiteral("API key")};
    if (m_model.localProvider())
        segments.append(QStringLiteral("Local model"));
    m_sourcePicker = new SegmentedPicker(segments, this);
    layout->addWidget(m_sourcePicker, 0, Qt::AlignLeft);
    layout->addWidget(m_agentSection = makeAgentSection());
    layout->addWidget(m_keySection = makeKeySection());
    layout->addWidget(m_localSection = makeLocalSection(ollama, std::move(picker)));
    layout->addWidget(makeFooter());
    m_error = aiSetupToned(QString(), KitFonts::kCaption, AISetupTone::red, this);
    m_error->setObjectName(QStringLiteral("saveError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_error);

    connect(m_sourcePicker, &SegmentedPicker::picked, this,
            [this](int index) { m_model.sourceChanged(AISetupModel::Source(index)); });
    connect(&m_model, &AISetupModel::changed, this, &AISetupSections::refresh);
    // The changed signal tells of later changes only, so the first state is read here by hand.
    refresh();
}

// Lays out the "no agent" text, the list of agents and the model menu together. The list and the
// menu start empty; refreshAgentSection() fills them and decides which of the parts are visible.
QWidget *AISetupSections::makeAgentSection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *section = column(10, this, &layout);
    section->setObjectName(QStringLiteral("agentSection"));

    QVBoxLayout *noAgent = nullptr;
    m_noAgent = column(8, section, &noAgent);
    m_noAgent->setObjectName(QStringLiteral("noAgent"));
    noAgent->addWidget(
        aiSetupToned(AISetupModel::noAgentText(), KitFonts::kCallout, AISetupTone::secondary, m_noAgent));
    QToolButton *install
        = aiSetupLink(QStringLiteral("Install Claude Code"), KitFonts::kCallout, m_noAgent);
    install->setObjectName(QStringLiteral("installClaudeCode"));
    connect(install, &QToolButton::clicked, this, [this] { m_openURL(AISetupSections::installClaudeCodeURL()); });
    noAgent->addWidget(install, 0, Qt::AlignLeft);
    QLabel *free = aiSetupToned(QString(), KitFonts::kCaption, AISetupTone::secondary, m_noAgent);
    aiSetupSetWrapped(free,
               QStringLiteral("Free — uses your subscription, no API key. Installed agents appear "
                              "here automatically."),
               kColumn);
    noAgent->addWidget(free);
    layout->addWidget(m_noAgent);

    QVBoxLayout *list = nullptr;
    m_agentList = column(10, section, &list);
    layout->addWidget(m_agentList);

    auto *menuRow = new QHBoxLayout;
    menuRow->setSpacing(8);
    m_agentModelLabel
        = aiSetupToned(QStringLiteral("Model"), KitFonts::kCaption, AISetupTone::secondary, section);
    m_agentModels = new QComboBox(section);
    m_agentModels->setObjectName(QStringLiteral("agentModel"));
    m_agentModelLabel->setBuddy(m_agentModels);
    menuRow->addWidget(m_agentModelLabel);
    menuRow->addWidget(m_agentModels, 1);
    layout->addLayout(menuRow);
    // activated comes from a user's choice and not from setCurrentIndex(), so the refresh that
    // sets the index does not write back to the model. The ID travels as item data, because the
    // visible text is a display name.
    connect(m_agentModels, &QComboBox::activated, this,
            [this](int index) { m_model.setModelID(m_agentModels->itemData(index).toString()); });
    return section;
}

QWidget *AISetupSections::makeKeySection()
{
    QVBoxLayout *layout = nullptr;
    QWidget *section = column(12, this, &layout);
    section->setObjectName(QStringLiteral("keySection"));
    QVBoxLayout *rows = nullptr;
    QWidget *list = column(12, section, &rows);
    // The hosted providers' rows are made once, here, and later refreshes change just their
    // selection. The agents' rows, in contrast, are remade when the set of agents changes.
    fillRows(rows, m_model.keyProviders(), false);
    layout->addWidget(list);

    QVBoxLayout *pane = nullptr;
    QWidget *keyPane = column(7, section, &pane);
    m_keyField = new KitField(QStringLiteral("API key"), m_model.keyPlaceholder(), true, keyPane);
    m_keyField->lineEdit()->setDragEnabled(false);
    m_keyField->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    m_keyField->lineEdit()->installEventFilter(this);
    // textEdited is sent for typing and not for setText(), so refreshKeyPane() can write the
    // model's key into the field without it coming back as an edit.
    connect(m_keyField->lineEdit(), &QLineEdit::textEdited, &m_model, &AISetupModel::setApiKey);
    pane->addWidget(m_keyField);

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_keyHint = new AISetupStatusLine(keyPane);
    m_keyHint->setObjectName(QStringLiteral("keyHint"));
    statusRow->addWidget(m_keyHint, 1);
    statusRow->addSpacing(8);
    statusRow->addStretch(0);
    m_checkingSpinner = new KitBusyIndicator(12, keyPane);
    m_checkingText
        = aiSetupToned(QStringLiteral("Checking…"), KitFonts::kCaption, AISetupTone::secondary, keyPane);
    m_checkingText->setObjectName(QStringLiteral("checking"));
    statusRow->addWidget(m_checkingSpinner);
    // A spacer of 5 - 8 = -3 draws the spinner and its text closer together than the row's own
    // spacing of 8.
    statusRow->addSpacing(5 - statusRow->spacing());
    statusRow->addWidget(m_checkingText);
    m_status = new AISetupStatusLine(keyPane);
    m_status->setObjectName(QStringLiteral("checkStatus"));
    // The check's answer matters more than the hint: the hint gives way first.
    m_status->setSqueezableTo(240);
    statusRow->addWidget(m_status);
    pane->addLayout(statusRow);

    m_prefixWarning = new AISetupStatusLine(keyPane);
    m_prefixWarning->setObjectName(QStringLiteral("prefixWarning"));
    pane->addWidget(m_prefixWarning);
    layout->addWidget(keyPane);
    return section;
}

// Ties the server field, the picker and the model together. The stored address is put in both the
// field and the picker before anything is connected, so that the two start out equal.
QWidget *AISetupSections::makeLocalSection(const OllamaService &ollama, OllamaModelPickerOptions picker)
{
    QVBoxLayout *layout = nullptr;
    QWidget *section = column(12, this, &layout);
    section->setObjectName(QStringLiteral("localSection"));
    m_serverField
        = new KitField(QStringLiteral("Server URL"), OllamaConfig::defaultBaseURL, false, section);
    m_serverField->setText(m_model.ollamaBaseURL());
    m_serverField->lineEdit()->installEventFilter(this);
    layout->addWidget(m_serverField);
    m_picker = new OllamaModelPicker(ollama, std::move(picker), section);
    // The picker asks the address as typed; only Save stores it.
    m_picker->setServerAddress(m_model.ollamaBaseURL());
    connect(m_serverField->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model.setOllamaBaseURL(text);
        m_picker->setServerAddress(text);
    });
    // The picker can change its selection by itself, when a finished load repairs it. The source
    // is checked first so that this cannot overwrite the model ID of an agent or a hosted provider
    // while another section is in use. Whether the selection is listed is passed on in either
    // case.
    connect(m_picker, &OllamaModelPicker::selectedModelIDChanged, this, [this] {
        if (m_model.source() == AISetupModel::Source::local)
            m_model.setModelID(m_picker->selectedModelID());
        m_model.setLocalModelListed(m_picker->listsSelection());
    });
    // Only a model the server lists now can be saved; a list that lost it, or none yet, cannot.
    connect(m_picker, &OllamaModelPicker::loadingChanged, this,
            [this] { m_model.setLocalModelListed(m_picker->listsSelection()); });
    // The signals above report changes only; this gives the model its starting value, before the
    // picker has loaded anything.
    m_model.setLocalModelListed(m_picker->listsSelection());
    layout->addWidget(m_picker);
    return section;
}

QWidget *AISetupSections::makeFooter()
{
    QVBoxLayout *layout = nullptr;
    QWidget *footer = column(6, this, &layout);
    auto *line = new QHBoxLayout;
    line->setSpacing(kFooterGap);
    m_footerLock = new KitSymbolView(QStringLiteral("lock.fill"), kLockWidth, footer);
    m_footerLock->setTone(KitSymbolView::Tone::Secondary);

    m_footer = aiSetupToned(QString(), KitFonts::kCaption, AISetupTone::secondary, footer);
    m_footer->setObjectName(QStringLiteral("footer"));
    // As tall as one line of the footer, so the mark sits centred on its first line.
    aiSetupSetWrapped(m_footer, QStringLiteral("X"), kColumn - kLockWidth - kFooterGap);
    m_footerLock->setFixedSize(kLockWidth, m_footer->height());
    line->addWidget(m_footerLock, 0, Qt::AlignTop);
    line->addWidget(m_footer, 1);
    layout->addLayout(line);
    m_remoteWarning = aiSetupToned(QString(), KitFonts::kCaption, AISetupTone::orange, footer);
    m_remoteWarning->setObjectName(QStringLiteral("remoteServer"));
    layout->addWidget(m_remoteWarning);
    return footer;
}

// Rows become children of the list's own widget, which lets refreshAgentSection() find and remove
// the agents' rows without touching the hosted ones. The list may already be on screen, so show()
// makes a new row visible at once and does not wait for the layout to do it.
void AISetupSections::fillRows(QVBoxLayout *list, const QList<AnyLLMProvider> &providers, bool agents)
{
    for (const AnyLLMProvider &provider : providers) {
        auto *row = new AISetupProviderRow(provider, agents, list->parentWidget());
        connect(row, &AISetupProviderRow::chosen, &m_model, &AISetupModel::select);
        connect(row, &AISetupProviderRow::keyLinkClicked, this,
                [this](const QUrl &url) { m_openURL(url); });
        list->addWidget(row);
        row->show();
    }
}

// Searches the whole tree below, so the result holds agent rows and hosted rows alike, those of
// hidden sections included.
QList<AISetupProviderRow *> AISetupSections::providerRows() const
{
    return findChildren<AISetupProviderRow *>();
}

// Brings the widgets in line with the model and can be run at any time and any number of times.
// Writes that could lose the user's place or start a signal loop are guarded by a comparison
// first.
void AISetupSections::refresh()
{
    const AISetupModel::Source source = m_model.source();
    m_sourcePicker->setCurrentIndex(int(source));
    m_agentSection->setVisible(source == AISetupModel::Source::agent);
    m_keySection->setVisible(source == AISetupModel::Source::key);
    m_localSection->setVisible(source == AISetupModel::Source::local);
    for (AISetupProviderRow *row : providerRows())
        row->setSelected(row->providerID() == m_model.providerID(), m_animateRows);
    refreshAgentSection();
    refreshKeyPane();
    refreshFooter();
    // Setting the picker's selection makes it signal back, and that handler writes the ID to the
    // model. Both then hold the same ID, so this comparison ends the round trip.
    if (source == AISetupModel::Source::local && m_picker->selectedModelID() != m_model.modelID())
        m_picker->setSelectedModelID(m_model.modelID());

    aiSetupSetWrapped(m_error, m_model.saveError(), kColumn);
    m_error->setVisible(!m_model.saveError().isEmpty());
}

void AISetupSections::refreshAgentSection()
{
    const QList<AnyLLMProvider> agents = m_model.agentProviders();
    QStringList ids;
    for (const AnyLLMProvider &agent : agents)
        ids.append(agent.id);
    // Compared by ID and order: going from two agents to three remakes the rows, while an
    // unchanged list keeps its row widgets and whatever animation they are in.
    if (ids != m_agentIDsShown) {
        // The catalogue is read afresh: an agent installed meanwhile gets its row.
        for (AISetupProviderRow *row : m_agentList->findChildren<AISetupProviderRow *>()) {
            // Losing its parent takes the row out of the layout and out of providerRows() right
            // away. Deletion waits for the event loop, because this refresh may have been started
            // by a click on that very row.
            row->setParent(nullptr);
            row->deleteLater();
        }
        fillRows(static_cast<QVBoxLayout *>(m_agentList->layout()), agents, true);
        m_agentIDsShown = ids;
        // refresh() marked the rows before these existed, so they are marked here, and without
        // animation, as a new row has no earlier state to ease from.
        for (AISetupProviderRow *row : m_agentList->findChildren<AISetupProviderRow *>())
            row->setSelected(row->providerID() == m_model.providerID(), false);
    }
    m_noAgent->setVisible(agents.isEmpty());
    m_agentList->setVisible(!agents.isEmpty());

    const QList<LLMModel> choices = m_model.agentModelChoices();
    m_agentModels->setVisible(!choices.isEmpty());
    m_agentModelLabel->setVisible(!choices.isEmpty());
    QStringList shown;
    for (int i = 0; i < m_agentModels->count(); ++i)
        shown.append(m_agentModels->itemData(i).toString());
    QStringList wanted;
    for (const LLMModel &choice : choices)
        wanted.append(choice.id);
    // The menu is refilled only when the IDs or their order differ; otherwise its items stay as
    // they are through the many refreshes that typing causes.
    if (shown != wanted) {
        const QSignalBlocker quiet(m_agentModels);
        m_agentModels->clear();
        for (const LLMModel &choice : choices)
            m_agentModels->addItem(KitText::menuText(choice.displayName), choice.id);
    }
    const QSignalBlocker quiet(m_agentModels);
    // findData() answers -1 when the model's ID is not among the choices, and the menu then shows
    // no current item. Signals are blocked so that listeners do not take this for a choice.
    m_agentModels->setCurrentIndex(m_agentModels->findData(m_model.modelID()));
}

void AISetupSections::refreshKeyPane()
{
    m_keyField->lineEdit()->setPlaceholderText(m_model.keyPlaceholder());
    // While the user types, the model already holds the same text and the field is left alone.
    // Calling setText() regardless would send the cursor to the end after an edit in the middle of
    // the key.
    if (m_keyField->text() != m_model.apiKey())
        m_keyField->setText(m_model.apiKey());
    const std::optional<AnyLLMProvider> provider = m_model.selectedProvider();
    const bool dark = KitColors::isDark(this);
    if (provider)
        m_keyHint->setStatus(QString(), provider->keyHint, KitColors::secondary(dark), false);
    m_keyHint->setVisible(provider.has_value());

    m_checkingSpinner->setVisible(m_model.keyChecking());
    m_checkingText->setVisible(m_model.keyChecking());
    const std::optional<AISetupModel::Result> &check = m_model.keyCheck();
    // A running check hides the previous answer, so an old green mark never stands beside
    // "Checking…". Once it ends, a good result shows in green and a failed one in red; with no
    // result the line is hidden.
    if (!m_model.keyChecking() && check && check->isOK())
        m_status->setStatus(QStringLiteral("checkmark.circle.fill"), check->text,
                            KitColors::systemGreen(dark), false);
    else if (!m_model.keyChecking() && check)
        m_status->setStatus(QStringLiteral("xmark.circle"), check->text, KitColors::systemRed(dark),
                            true);
    else
        m_status->hide();

    if (m_model.keyPrefixMismatch())
        m_prefixWarning->setStatus(QStringLiteral("exclamationmark.triangle"),
                                   m_model.keyPrefixWarning(), KitColors::systemOrange(dark),
                                   false);
    else
        m_prefixWarning->hide();
}

// The lock goes with the footer text, so both vanish when the model has none. The warning about a
// remote server is independent of them and can show alone.
void AISetupSections::refreshFooter()
{
    const QString footer = m_model.footerText();
    aiSetupSetWrapped(m_footer, footer, kColumn - kLockWidth - kFooterGap);
    m_footer->setVisible(!footer.isEmpty());
    m_footerLock->setVisible(!footer.isEmpty());
    const std::optional<QString> remote = m_model.remoteServerWarning();
    aiSetupSetWrapped(m_remoteWarning, remote.value_or(QString()), kColumn);
    m_remoteWarning->setVisible(remote.has_value());
}

// Watches the line edits of the key and server fields. Returning true ends the key press here:
// QLineEdit would pass Return on to its parents, and a host that also saves on Return, as
// AISetupView does, would save twice.
bool AISetupSections::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit *>(watched)
        && aiSetupIsPlainReturn(static_cast<QKeyEvent *>(event))) {
        Q_EMIT submitted();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AISetupSections::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // Status lines are given finished colours for light or dark when they are set, so a new
    // palette needs both the toned labels redone and a refresh to choose those colours again.
    aiSetupRetone(this);
    refresh();
}

} // namespace vantorel
