#pragma once

#include "MCPApprovalSheet.h"

#include <QObject>
#include <QPointer>

namespace vantorel {

class RootView;

// Presents the approval centre's waiting request over one launcher window: the sheet is
// opened window-modal (no nested loop) while a request waits and closed when it ends, whichever
// window answered. Every launcher window has one, over the same centre.
class MCPApprovalHost : public QObject
{
    Q_OBJECT
public:
    MCPApprovalHost(QWidget &root, MCPApprovalCenter &center,
                    std::chrono::milliseconds approveDelay = MCPApprovalSheet::kDefaultApproveDelay,
                    QObject *parent = nullptr);
    ~MCPApprovalHost() override;

    // Makes every root view host the shared centre, and lets the centre bring a launcher
    // window forward.
    static void install();
    // The active launcher window, else the first one; none when no launcher window is open.
    static QWidget *launcherWindow();
    static void bringForward();

    MCPApprovalSheet *sheet() const { return m_sheet; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void closeSheet();

    QPointer<QWidget> m_root;
    QPointer<MCPApprovalCenter> m_center;
    std::chrono::milliseconds m_approveDelay;
    QPointer<MCPApprovalSheet> m_sheet;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace vantorel
