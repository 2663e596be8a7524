#pragma once

#include "core/ai/AISetupModel.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

class ConnectionForm;
class ModelContext;
class UserDefaults;

// The first-run window apart from its view: the step shown (welcome, the assistant, a first
// connection), the assistant's set-up over an AI set-up model of its own, a create-mode
// connection form, and the end, which marks onboarding completed and names the connection to
// open, if any. Nothing is stored by merely leaving: the window's Escape ends without finish.
class OnboardingFlow : public QObject
{
    Q_OBJECT
public:
    enum class Step { welcome, assistant, connection };

    static inline const QString kCompletedKey = QStringLiteral("onboarding.completed");

    OnboardingFlow(ModelContext &context, UserDefaults &defaults, AISetupServices services,
                   QObject *parent = nullptr);
    ~OnboardingFlow() override;

    static bool isCompleted(const UserDefaults &defaults);

    Step step() const { return m_step; }
    AISetupModel &assistant() { return *m_assistant; }
    ConnectionForm &connectionForm() { return *m_form; }
    ModelContext &context() const { return m_context; }
    // Why the sample database could not be opened; empty otherwise.
    const QString &sampleError() const { return m_sampleError; }
    bool isFinished() const { return m_finished; }

    // "Get started" on the welcome step.
    void getStarted();
    // "Continue" on the assistant step: the set-up's Save; the connection step follows once
    // it has stored the choice. "Continue anyway" is the set-up's save without the local
    // server's health.
    void continueWithAssistant();
    void continueAnyway();
    // "Skip for now" on the assistant step: nothing written.
    void skipAssistant();
    // The connection step's ways out: the form's Save (finishing with the saved connection
    // once it is written), the sample database, or nothing.
    void saveConnection();
    void openSampleDatabase();
    void skipConnection();

Q_SIGNALS:
    void stepChanged();
    void sampleErrorChanged();
    // Onboarding is completed; the connection to open follows, if one was saved or picked.
    void finished(const std::optional<QUuid> &connectionID);

private:
    void setStep(Step step);
    void finish(const std::optional<QUuid> &connectionID);

    ModelContext &m_context;
    UserDefaults &m_defaults;
    AISetupModel *m_assistant;
    ConnectionForm *m_form;
    Step m_step = Step::welcome;
    QString m_sampleError;
    bool m_finished = false;
};

} // namespace vantorel
