#include "core/agents/AgentTurnRouter.h"
#include "core/app/AppStartup.h"
#include "core/app/DeviceIdentity.h"
#include "core/app/SingleInstance.h"
#include "core/platform/OpenSSLExit.h"
#include "core/sessions/DatabaseSession.h"
#include "ui/app/AgentWiring.h"
#include "ui/app/VantorelApp.h"
#include "ui/boards/BoardViews.h"
#include "ui/chat/AIChatView.h"
#include "ui/chat/WorkspaceChatView.h"
#include "ui/kit/KitStyle.h"
#include "ui/mcp/MCPApprovalHost.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/workspace/WorkspaceShell.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    vantorel::skipOpenSSLExitCleanup();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(vantorel::DeviceIdentity::builtVersion());

    // An export never hands over to a running process: it reads the store itself, opens no
    // window and ends with the export's status.
    if (const auto status
        = vantorel::AppStartup::runRequestedExport(vantorel::AppStartup::storeLocator()))
        return *status;

    // A later launch only asks the running process for a window: start-up clears cache
    // folders that process still uses.
    vantorel::SingleInstance instance;
    if (!instance.claim())
        return 0;

    vantorel::KitStyle::apply(app, vantorel::KitStyle::systemScheme(app));
    vantorel::KitStyle::followDesktop(app);
    vantorel::WorkspaceShell::install();
    vantorel::BoardViews::install();
    vantorel::AIChatView::install();
    vantorel::WorkspaceChatView::install();
    vantorel::installAgentTurnRoute();
    vantorel::MCPApprovalHost::install();
    vantorel::OnboardingPresenter::install();
    vantorel::VantorelApp vantorelApp(vantorel::AppStartup::storeLocator());
    vantorel::installAgentWiring();
    QObject::connect(&instance, &vantorel::SingleInstance::openWindowRequested, &vantorelApp,
                     [&vantorelApp] { vantorelApp.openWindow(); });
    vantorelApp.openWindow();
    const int status = app.exec();
    // The closed windows asked their servers to stop what they ran; those requests get out
    // before the process ends.
    vantorel::DatabaseSession::finishCancels();
    return status;
}
