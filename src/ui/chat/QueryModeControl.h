#pragma once

#include "ChatMenuButton.h"

#include "core/chat/QueryModeActions.h"

#include <QPointer>
#include <memory>

class QMessageBox;

namespace vantorel {

class ModelContext;
class WorkspaceState;

// The chat's query mode button: shows and changes whether the assistant's SQL waits for the
// user ("Approval") or runs by itself ("Auto-run"), and whether result rows go to the AI
// provider. Turning reading on asks for consent first. Every control of one workspace shows
// that workspace's switches; each time one comes on screen it takes the stored ones.
class QueryModeControl : public ChatMenuButton
{
    Q_OBJECT
public:
    QueryModeControl(std::shared_ptr<WorkspaceState> state, ModelContext *context,
                     QWidget *parent = nullptr);

    QueryModeActions &actions() { return m_actions; }
    // True while the consent dialog is up.
    bool confirmRead() const { return !m_consent.isNull(); }
    QMessageBox *consentDialog() const;

    QAction *approvalItem() const { return m_approval; }
    QAction *autoRunItem() const { return m_autoRun; }
    QAction *offItem() const { return m_off; }
    QAction *onItem() const { return m_on; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildMenu();
    void refresh();
    void chooseOn();
    void askToRead();

    QueryModeActions m_actions;
    QAction *m_approval = nullptr;
    QAction *m_autoRun = nullptr;
    QAction *m_off = nullptr;
    QAction *m_on = nullptr;
    QPointer<QMessageBox> m_consent;
};

} // namespace vantorel
