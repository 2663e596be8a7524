/*
 * Drives the first-run steps forward from welcome to assistant to connection, and ends them once.
 * User actions are ignored unless their own step is showing, so a late or repeated click does
 * nothing. Saving in the assistant or the form does not move the flow directly: their saved
 * signals do, through setStep and finish. Every completed ending goes through finish, which
 * records completion and reports the connection to open.
 */
#include "OnboardingFlow.h"

#include "core/connections/ConnectionForm.h"
#include "core/platform/UserDefaults.h"
#include "core/store/Connection.h"
#include "core/store/DemoConnection.h"
#include "core/store/ModelContext.h"
#include "core/store/StoreDiagnostics.h"

namespace vantorel {

OnboardingFlow::OnboardingFlow(ModelContext &context, UserDefaults &defaults,
                               AISetupServices services, QObject *parent)
    : QObject(parent), m_context(context), m_defaults(defaults)
{
    // Must run before services is moved from below; a caller that gave no defaults gets the flow's
    // own.
    if (!services.defaults)
        services.defaults = &defaults;
    m_assistant = new AISetupModel(context, std::move(services), this);
    m_form = new ConnectionForm(ConnectionFormMode::create(), this);
    // The step is checked again here because the signal may come after the user has skipped the
    // assistant.
    connect(m_assistant, &AISetupModel::saved, this, [this] {
        if (m_step == Step::assistant)
            setStep(Step::connection);
    });
    connect(m_form, &ConnectionForm::saved, this,
            [this](const QUuid &id) { finish(std::optional(id)); });
}

OnboardingFlow::~OnboardingFlow()
{
    m_assistant->cancel();
}

bool OnboardingFlow::isCompleted(const UserDefaults &defaults)
{
    return defaults.boolValue(kCompletedKey, false);
}

void OnboardingFlow::getStarted()
{
    if (m_step != Step::welcome)
        return;
    // Called before stepChanged goes out, so listeners react after the load has been requested.
    m_assistant->loadInitialState();
    setStep(Step::assistant);
}

void OnboardingFlow::continueWithAssistant()
{
    if (m_step == Step::assistant)
        m_assistant->save();
}

void OnboardingFlow::continueAnyway()
{
    if (m_step == Step::assistant)
        m_assistant->saveAnyway();
}

void OnboardingFlow::skipAssistant()
{
    if (m_step != Step::assistant)
        return;
    m_assistant->cancel();
    setStep(Step::connection);
}

void OnboardingFlow::saveConnection()
{
    if (m_step != Step::connection || m_finished)
        return;
    // A first connection has no group to go in.
    m_form->save(m_context, {});
}

void OnboardingFlow::openSampleDatabase()
{
    if (m_step != Step::connection || m_finished)
        return;
    Connection *sample = nullptr;
    try {
        sample = DemoConnection::ensureSample(m_context);
    } catch (const std::exception &error) {
        // A failure leaves the step and m_finished alone, so the user can try again or choose
        // another way out.
        m_sampleError = describeSaveFailure(error);
        Q_EMIT sampleErrorChanged();
        return;
    }
    finish(sample->id());
}

void OnboardingFlow::skipConnection()
{
    if (m_step == Step::connection)
        finish(std::nullopt);
}

void OnboardingFlow::setStep(Step step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void OnboardingFlow::finish(const std::optional<QUuid> &connectionID)
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls back into the flow cannot finish it twice; the
    // completed key is also written by then.
    m_finished = true;
    m_defaults.setValue(kCompletedKey, true);
    Q_EMIT finished(connectionID);
}

} // namespace vantorel
