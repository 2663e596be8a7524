#pragma once

#include "core/ai/AISetupModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace vantorel {

class ModelContainer;
class OllamaService;
class OnboardingWindow;
class UserDefaults;

struct OnboardingPresenterServices
{
    UserDefaults *defaults = nullptr; // the standard defaults when null
    // The assistant step's choices; the app's own catalogue when its catalogue is empty.
    AISetupServices assistant;
    const OllamaService *ollama = nullptr; // the process's own when null
};

// The one first-run window of the process. Presenting raises the window when it exists;
// otherwise it makes one, centred, hides the other visible windows and activates it. When it
// ends the hidden windows come back, and a finished flow's connection is opened.
class OnboardingPresenter : public QObject
{
    Q_OBJECT
public:
    static OnboardingPresenter &shared();
    // Registers the shared presenter as the one root views ask.
    static void install();

    explicit OnboardingPresenter(OnboardingPresenterServices services = {},
                                 QObject *parent = nullptr);
    ~OnboardingPresenter() override;

    void setServices(OnboardingPresenterServices services) { m_services = std::move(services); }
    void present(ModelContainer *container);

    OnboardingWindow *window() const;
    QList<QWidget *> hiddenWindows() const;

private:
    void hideOtherWindows();
    void restore(bool finished, const std::optional<QUuid> &connectionID);

    OnboardingPresenterServices m_services;
    QPointer<OnboardingWindow> m_window;
    QList<QPointer<QWidget>> m_hidden;
};

} // namespace vantorel
