#include "ExplorerDrawerPlaceholder.h"

#include "ui/kit/KitColors.h"

#include <QKeyEvent>
#include <QPainter>

namespace vantorel {

ExplorerDrawerPlaceholder::ExplorerDrawerPlaceholder(WorkspaceStatePtr state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("ExplorerDrawerPlaceholder"));
    setFocusPolicy(Qt::StrongFocus);
    connect(state.get(), &WorkspaceState::quickOpenActiveChanged, this,
            &ExplorerDrawerPlaceholder::follow);
    // The signal reports later changes only, so the flag's present value is applied here.
    follow();
}

void ExplorerDrawerPlaceholder::follow()
{
    // Held weakly, so the widget does not keep the workspace alive; a workspace that is gone
    // counts as inactive and hides it.
    const WorkspaceStatePtr state = m_state.lock();
    const bool active = state && state->quickOpenActive();
    setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    setVisible(active);
    if (active)
        setFocus(Qt::OtherFocusReason);
}

void ExplorerDrawerPlaceholder::keyPressEvent(QKeyEvent *event)
{
    const WorkspaceStatePtr state = m_state.lock();
    if (event->key() == Qt::Key_Escape && state && state->quickOpenActive()) {
        state->setQuickOpenActive(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExplorerDrawerPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    painter.setPen(KitColors::separator(dark));
    painter.setBrush(KitColors::withOpacity(KitColors::primary(dark), 0.04));
    // Half a pixel inward keeps the one-pixel outline inside the widget's edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.setPen(KitColors::secondary(dark));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("ExplorerDrawer"));
}

} // namespace vantorel
