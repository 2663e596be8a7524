/*
 * Builds the widgets for the welcome and assistant steps and passes what the user does in them to
 * the shared OnboardingFlow. The welcome button calls the flow directly. The assistant step edits
 * the flow's own AISetupModel through its sections, and every change of that model leads back to
 * refreshButtons. A hosted choice goes straight to the flow, while a local one first waits for an
 * asynchronous health check. Two flags, one for a running check and one for a failed one, link
 * that check to the buttons.
 */
#include "OnboardingSteps.h"

#include "core/ai/KeyValidator.h"
#include "core/ai/OllamaService.h"
#include "core/onboarding/OnboardingFlow.h"
#include "ui/ai/AISetupParts.h"
#include "ui/ai/AISetupSections.h"
#include "ui/ai/OllamaModelPicker.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPrimaryActionButton.h"
#include "ui/kit/KitSheetParts.h"
#include "ui/kit/KitText.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorel {

// Both labels are children of the returned widget, and parent owns that widget. The welcome step
// finds the labels again with findChildren to centre them, so any QLabel added here is restyled
// there too.
QWidget *onboardingHeading(const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *heading = new QWidget(parent);
    auto *layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *titleLabel = KitText::plainLabel(title, heading);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    titleLabel->setFont(KitFonts::system(KitFonts::kLargeTitle, QFont::DemiBold));
    layout->addWidget(titleLabel);
    QLabel *line = aiSetupToned(subtitle, KitFonts::kBody, AISetupTone::secondary, heading);
    line->setObjectName(QStringLiteral("stepSubtitle"));
    line->setWordWrap(true);
    layout->addWidget(line);
    return heading;
}

OnboardingWelcomeStep::OnboardingWelcomeStep(OnboardingFlow &flow, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(56, 56, 56, 56);
    layout->setSpacing(28);
    // One part of the spare height goes above the content and two parts below, so it sits higher
    // than the middle: with 300 pixels to spare, 100 are above and 200 below.
    layout->addStretch(1);
    QWidget *heading = onboardingHeading(
        QStringLiteral("Welcome to Vantorel"),
        QStringLiteral("A database client with an assistant that writes and runs SQL."), this);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    // Centred on one line each: the heading takes only the width its text needs.
    for (QLabel *label : heading->findChildren<QLabel *>()) {
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(false);
    }
    m_getStarted = new KitPrimaryActionButton(QStringLiteral("Get started"), false, this);
    m_getStarted->setObjectName(QStringLiteral("getStarted"));
    connect(m_getStarted, &QAbstractButton::clicked, &flow, &OnboardingFlow::getStarted);
    layout->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

// Flow and ollama are kept as references and not owned. The refresh at the end of the constructor
// needs the status line and all the buttons it touches to exist already.
OnboardingAssistantStep::OnboardingAssistantStep(OnboardingFlow &flow, const OllamaService &ollama,
                                                 QWidget *parent)
    : QWidget(parent), m_flow(flow), m_ollama(ollama)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(56, 40, 56, 32);
    auto *column = new QVBoxLayout;
    column->setSpacing(18);
    // Equal stretches on both sides keep the column centred when the step is wider than its
    // content.
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);

    column->addWidget(onboardingHeading(
        QStringLiteral("Choose your assistant"),
        QStringLiteral("Pick what writes and runs SQL for you. You can change it later."), this));
    OllamaModelPickerOptions picker;
    picker.suggestURL = OllamaModelPicker::defaultSuggestURL();
    m_sections = new AISetupSections(
        flow.assistant(), ollama, std::move(picker),
        [](const QUrl &url) { QDesktopServices::openUrl(url); }, this);
    column->addWidget(m_sections);
    m_health = new AISetupStatusLine(this);
    m_health->setObjectName(QStringLiteral("healthStatus"));
    // Hidden until a check has a result to show, so it takes no room in the column before that.
    m_health->hide();
    column->addWidget(m_health);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(14);
    m_skip = kitSecondaryButton(QStringLiteral("Skip for now"), this);
    m_skip->setObjectName(QStringLiteral("skipAssistant"));
    m_continueAnyway = kitSecondaryButton(QStringLiteral("Continue anyway"), this);
    m_continueAnyway->setObjectName(QStringLiteral("continueAnyway"));
    m_continue = new KitPrimaryActionButton(QStringLiteral("Continue"), false, this);
    m_continue->setObjectName(QStringLiteral("continueAssistant"));
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    buttons->addWidget(m_continueAnyway);
    buttons->addWidget(m_continue);
    column->addLayout(buttons);

    connect(m_skip, &QPushButton::clicked, &flow, &OnboardingFlow::skipAssistant);
    connect(m_continueAnyway, &QPushButton::clicked, this,
            &OnboardingAssistantStep::continueAnyway);
    connect(m_continue, &QAbstractButton::clicked, this, &OnboardingAssistantStep::continueStep);
    // A submit from inside the sections takes the same path as the button, so a local choice
    // cannot skip the health check that way.
    connect(m_sections, &AISetupSections::submitted, this, &OnboardingAssistantStep::continueStep);
    // The model reports changes of any kind here, so the buttons follow its state without being
    // told by each control. A failed check is forgotten only once the source is no longer local.
    connect(&flow.assistant(), &AISetupModel::changed, this, [this] {
        // A changed choice must be checked again.
        if (!isLocal())
            m_healthFailed = false;
        refreshButtons();
    });
    refreshButtons();
}

bool OnboardingAssistantStep::isLocal() const
{
    return m_flow.assistant().source() == AISetupModel::Source::local;
}

// Reached from the button, from the sections' submit and from the window's Return key. The last
// two do not depend on the button being enabled, so the local path tests the conditions itself.
void OnboardingAssistantStep::continueStep()
{
    if (!isLocal()) {
        m_flow.continueWithAssistant();
        return;
    }
    // One check at a time: a second Return during a running check would otherwise start another
    // and could continue the flow twice.
    if (m_checkingHealth || !m_flow.assistant().saveEnabled())
        return;
    // Set before refreshButtons, which reads it to show the busy state and disable the buttons.
    m_checkingHealth = true;
    m_health->hide();
    refreshButtons();
    // The returned task is dropped, since a QCoro task starts at once and runs on without its
    // handle. The ids are passed by value and so stay as they were when the check began.
    checkHealthThenContinue(this, m_flow.assistant().providerID(), m_flow.assistant().modelID());
}

void OnboardingAssistantStep::continueAnyway()
{
    // The local choice is stored as it stands; a hosted key is stored unchecked.
    if (isLocal())
        m_flow.continueWithAssistant();
    else
        m_flow.continueAnyway();
}

// Static with a QPointer because the step may be destroyed while the check is suspended; a plain
// member coroutine would resume on a dangling this.
QCoro::Task<> OnboardingAssistantStep::checkHealthThenContinue(QPointer<OnboardingAssistantStep> self,
                                                               QString providerID, QString modelID)
{
    // The server as typed in the step: it is stored only when the choice is.
    const OllamaService typed = self->m_ollama.at(self->m_flow.assistant().ollamaBaseURL());
    KeyValidatorOptions options;
    // The options hold only a pointer. The service it points to is a local of the coroutine, so it
    // lives on across the co_await.
    options.ollama = &typed;
    const KeyValidator::Result result
        = co_await KeyValidator::validate(providerID, modelID, QString(), options);
    // The pointer is null when the step went away during the wait; no member may be touched before
    // this test.
    if (!self)
        co_return;
    // Both flags are settled before refreshButtons runs: a failure then shows "Continue anyway"
    // and enables the buttons for another try.
    self->m_checkingHealth = false;
    self->m_healthFailed = !result.isOK();
    const bool dark = KitColors::isDark(self);
    if (result.isOK())
        self->m_health->setStatus(QStringLiteral("checkmark.circle.fill"), result.text,
                                  KitColors::systemGreen(dark), false);
    else
        self->m_health->setStatus(QStringLiteral("xmark.circle"), result.text,
                                  KitColors::systemRed(dark), true);
    self->m_health->show();
    self->refreshButtons();
    if (result.isOK())
        self->m_flow.continueWithAssistant();
}

// Derives the state of both continue buttons from the model and the two health flags, so it must
// run after any of them changes. For example, a failed local check makes "Continue anyway"
// visible; a later model change to a hosted source clears the failure, hides the status line and
// leaves that button to offersSaveAnyway.
void OnboardingAssistantStep::refreshButtons()
{
    const AISetupModel &model = m_flow.assistant();
    const bool busy = model.keyChecking() || model.isStoring() || m_checkingHealth;
    const bool local = isLocal();
    m_continueAnyway->setVisible(local ? m_healthFailed : model.offersSaveAnyway());
    // An earlier failure keeps the button visible while a new check runs, so it has to be disabled
    // for that time.
    m_continueAnyway->setEnabled(!busy);
    m_continue->setBusy(busy);
    m_continue->setEnabled(model.saveEnabled() && !m_checkingHealth);
    if (!local)
        m_health->hide();
}

// The zero timer turns row animation on after the current event is handled. With m_sections as its
// context, the call is dropped if the sections are destroyed first.
void OnboardingAssistantStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flow loaded the model on "Get started"; only later changes ease in.
    QTimer::singleShot(0, m_sections, [sections = m_sections] { sections->setAnimatesRows(true); });
}

} // namespace vantorel
