#pragma once

#include "core/mcp/MCPApprovalCenter.h"

#include <QDialog>
#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace vantorel {

class KitSymbolView;

// The sheet that asks the user to approve one change an outside agent requested. It shows up
// unasked while the user may be typing elsewhere, so no key approves: there is no default
// button, Return does nothing, focus starts on Deny, and the approve button only takes a
// click, and only after a short delay. Escape or closing the sheet denies.
class MCPApprovalSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultApproveDelay = std::chrono::seconds(1);

    MCPApprovalSheet(MCPApprovalCenter::Request request, std::function<void()> onApprove,
                     std::function<void()> onDeny,
                     std::chrono::milliseconds approveDelay = kDefaultApproveDelay,
                     QWidget *parent = nullptr);

    const MCPApprovalCenter::Request &request() const { return m_request; }
    // Closes the sheet without answering: the request already ended elsewhere.
    void dismiss();

    QLabel *headline() const { return m_headline; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    QScrollArea *detailScroll() const { return m_scroll; }
    KitSymbolView *symbol() const { return m_symbol; }
    QPushButton *denyButton() const { return m_deny; }
    QPushButton *approveButton() const { return m_approve; }
    // The kind's colour, for the symbol and the approve button.
    static QColor kindColor(MCPApprovalCenter::Kind kind, bool dark);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void answer(bool approved);

    MCPApprovalCenter::Request m_request;
    std::function<void()> m_onApprove;
    std::function<void()> m_onDeny;
    std::chrono::milliseconds m_approveDelay;
    bool m_answered = false;
    bool m_armed = false;

    KitSymbolView *m_symbol = nullptr;
    QLabel *m_headline = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_deny = nullptr;
    QPushButton *m_approve = nullptr;
};

} // namespace vantorel
