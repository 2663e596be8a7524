#pragma once

#include <QFrame>
#include <functional>

namespace vantorel {

// A popover-like panel that opens below its owner control and closes on a click elsewhere.
// A click on the owner closes it without reopening it, so the owner's click toggles.
class KitPopup : public QFrame
{
    Q_OBJECT
public:
    explicit KitPopup(QWidget *owner);

    // Called once when the panel hides, whatever hid it; cleared by the owner before it closes
    // the panel itself.
    std::function<void()> onHide;
    // Places the panel below the owner, kept on the owner's screen, and shows it.
    void showBelowOwner();
    // Places the panel with its top-left corner at a global point, kept on the owner's screen,
    // and shows it.
    void showAt(const QPoint &globalTopLeft);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_owner;
};

} // namespace vantorel
