#pragma once

#include "core/workspace/WorkspaceState.h"

#include <QWidget>

namespace vantorel {

// Stands in for the explorer drawer until its area registers it: shown and taking input only
// while the workspace's quickOpenActive is set, and then Escape dismisses it (clears the flag).
class ExplorerDrawerPlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit ExplorerDrawerPlaceholder(WorkspaceStatePtr state, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    std::weak_ptr<WorkspaceState> m_state;
};

} // namespace vantorel
