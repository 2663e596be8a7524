#pragma once

#include "core/ai/AISetupModel.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QStackedWidget;

namespace vantorel {

class ModelContext;
class OllamaService;
class OnboardingAssistantStep;
class OnboardingConnectionStep;
class OnboardingFlow;
class OnboardingWelcomeStep;
class UserDefaults;

// The first-run window: a frameless, translucent window holding one shadowed card that shows
// the flow's step and is moved by its background. Escape or closing ends it without
// finishing; ended tells once either way.
class OnboardingWindow : public QWidget
{
    Q_OBJECT
public:
    OnboardingWindow(ModelContext &context, UserDefaults &defaults, AISetupServices services,
                     const OllamaService &ollama, QWidget *parent = nullptr);
    ~OnboardingWindow() override;

    OnboardingFlow &flow() const { return *m_flow; }
    QWidget *card() const { return m_card; }
    OnboardingWelcomeStep *welcomeStep() const { return m_welcome; }
    OnboardingAssistantStep *assistantStep() const { return m_assistant; }
    OnboardingConnectionStep *connectionStep() const { return m_connection; }
    QWidget *currentStep() const;

    static constexpr QSize kCardSize {980, 760};

Q_SIGNALS:
    // The window is going: with the connection to open when the flow finished with one.
    void ended(bool finished, const std::optional<QUuid> &connectionID);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showStep();
    void submitStep();
    void end(bool finished, const std::optional<QUuid> &connectionID);

    OnboardingFlow *m_flow;
    QWidget *m_card = nullptr;
    QStackedWidget *m_steps = nullptr;
    OnboardingWelcomeStep *m_welcome = nullptr;
    OnboardingAssistantStep *m_assistant = nullptr;
    OnboardingConnectionStep *m_connection = nullptr;
    bool m_ended = false;
};

} // namespace vantorel
