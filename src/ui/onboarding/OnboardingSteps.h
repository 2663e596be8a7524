#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vantorel {

class AISetupSections;
class AISetupStatusLine;
class KitPrimaryActionButton;
class OllamaService;
class OnboardingFlow;

// A step's heading: its title and a secondary line under it.
QWidget *onboardingHeading(const QString &title, const QString &subtitle, QWidget *parent);

// "Welcome to Vantorel" and "Get started".
class OnboardingWelcomeStep : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingWelcomeStep(OnboardingFlow &flow, QWidget *parent = nullptr);

    KitPrimaryActionButton *getStartedButton() const { return m_getStarted; }

private:
    KitPrimaryActionButton *m_getStarted = nullptr;
};

// The AI set-up's sections over the flow's own model, with "Skip for now", "Continue anyway"
// (while the local server's check failed) and "Continue".
class OnboardingAssistantStep : public QWidget
{
    Q_OBJECT
public:
    OnboardingAssistantStep(OnboardingFlow &flow, const OllamaService &ollama,
                            QWidget *parent = nullptr);

    AISetupSections *sections() const { return m_sections; }
    KitPrimaryActionButton *continueButton() const { return m_continue; }
    QPushButton *continueAnywayButton() const { return m_continueAnyway; }
    QPushButton *skipButton() const { return m_skip; }
    // "Continue": for the local source after the server's health check.
    void continueStep();
    // The local server's health as last checked by "Continue"; hidden until then.
    AISetupStatusLine *healthStatus() const { return m_health; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void continueAnyway();
    bool isLocal() const;
    static QCoro::Task<> checkHealthThenContinue(QPointer<OnboardingAssistantStep> self,
                                                 QString providerID, QString modelID);
    void refreshButtons();

    OnboardingFlow &m_flow;
    const OllamaService &m_ollama;
    AISetupStatusLine *m_health = nullptr;
    bool m_checkingHealth = false;
    bool m_healthFailed = false;
    AISetupSections *m_sections = nullptr;
    KitPrimaryActionButton *m_continue = nullptr;
    QPushButton *m_continueAnyway = nullptr;
    QPushButton *m_skip = nullptr;
};

} // namespace vantorel
