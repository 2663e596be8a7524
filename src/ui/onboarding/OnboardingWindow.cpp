/*
 * Hosts the first-run flow in one window: it owns the OnboardingFlow, keeps the three step widgets
 * in a stack and shows the one that matches the flow's step. The steps drive the flow, and its
 * stepChanged signal comes back to showStep. Return triggers the current step's main action. A
 * finished flow, Escape and the close button all meet in end, which reports the outcome once.
 */
#include "OnboardingWindow.h"

#include "OnboardingConnectionStep.h"
#include "OnboardingSteps.h"
#include "core/onboarding/OnboardingFlow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

OnboardingWindow::OnboardingWindow(ModelContext &context, UserDefaults &defaults,
                                   AISetupServices services, const OllamaService &ollama,
                                   QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // The platform's frame: a window manager gives it a title bar and a close button, which
    // ends the window as Escape does (closeEvent).
    setObjectName(QStringLiteral("OnboardingWindow"));
    setWindowTitle(QStringLiteral("Welcome to Vantorel"));
    // Made before the steps, which take a reference to it in their constructors.
    m_flow = new OnboardingFlow(context, defaults, std::move(services), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("onboardingCard"));
    m_card->setAutoFillBackground(true);
    m_card->setBackgroundRole(QPalette::Window);
    // The card's fixed size also sets the smallest size of the window, as the layout around it has
    // no margins.
    m_card->setFixedSize(kCardSize);
    layout->addWidget(m_card);

    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    m_steps = new QStackedWidget(m_card);
    cardLayout->addWidget(m_steps);
    // All three steps are built at once and stay in the stack, so switching steps does not rebuild
    // a widget.
    m_welcome = new OnboardingWelcomeStep(*m_flow, m_steps);
    m_assistant = new OnboardingAssistantStep(*m_flow, ollama, m_steps);
    m_connection = new OnboardingConnectionStep(*m_flow, m_steps);
    m_steps->addWidget(m_welcome);
    m_steps->addWidget(m_assistant);
    m_steps->addWidget(m_connection);

    connect(m_flow, &OnboardingFlow::stepChanged, this, &OnboardingWindow::showStep);
    connect(m_flow, &OnboardingFlow::finished, this,
            [this](const std::optional<QUuid> &id) { end(true, id); });
    // stepChanged reports only later moves, so the first page is chosen here.
    showStep();
}

OnboardingWindow::~OnboardingWindow() = default;

QWidget *OnboardingWindow::currentStep() const
{
    return m_steps->currentWidget();
}

void OnboardingWindow::showStep()
{
    switch (m_flow->step()) {
    case OnboardingFlow::Step::welcome:
        m_steps->setCurrentWidget(m_welcome);
        break;
    case OnboardingFlow::Step::assistant:
        m_steps->setCurrentWidget(m_assistant);
        break;
    case OnboardingFlow::Step::connection:
        m_steps->setCurrentWidget(m_connection);
        break;
    }
}

// Return goes through the same calls as the buttons; the assistant step therefore still runs its
// local health check.
void OnboardingWindow::submitStep()
{
    switch (m_flow->step()) {
    case OnboardingFlow::Step::welcome:
        m_flow->getStarted();
        break;
    case OnboardingFlow::Step::assistant:
        m_assistant->continueStep();
        break;
    case OnboardingFlow::Step::connection:
        m_connection->submit();
        break;
    }
}

// Only keys that the focused child leaves unhandled arrive here.
void OnboardingWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    // Enter on the number pad carries KeypadModifier, so that bit is masked out before the test.
    // Shift+Return still counts as modified and goes to the base class.
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plainReturn) {
        submitStep();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // When end itself closed the window, this call finds m_ended set and does nothing.
    end(m_flow->isFinished(), std::nullopt);
}

// After a finished flow the path is end, close, closeEvent and end again; without the flag, ended
// would be sent a second time with no connection id. When the user closes the window, closeEvent
// comes first and the nested close has no further effect. The flag is set before the signal, so a
// receiver that closes the window does not cause a second one either.
void OnboardingWindow::end(bool finished, const std::optional<QUuid> &connectionID)
{
    if (m_ended)
        return;
    m_ended = true;
    Q_EMIT ended(finished, connectionID);
    close();
}

} // namespace vantorel
