#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

namespace vantorel {

class UserDefaults;

// The grab strip between the editor area and the chat column. Dragging it (measured in global
// coordinates, so the handle moving with the column does not feed back) sets the chat width
// the user wants, clamped to what the row allows, and writes it to "workspace.chatWidth" on
// every change; a double click goes back to 400. A capsule shows while the pointer is over it.
class ChatResizeHandle : public QWidget
{
    Q_OBJECT
public:
    static constexpr int hitWidth = 10;
    static constexpr QSize capsuleSize {3, 34};

    explicit ChatResizeHandle(UserDefaults &defaults, QWidget *parent = nullptr);

    // The width of the whole workspace row, which bounds the chat width.
    void setAvailable(double available) { m_available = available; }
    double available() const { return m_available; }
    // The stored wish, the default while never written.
    double desiredWidth() const;
    const std::optional<double> &startWidth() const { return m_startWidth; }
    bool hovering() const { return m_hovering; }

    QSize sizeHint() const override { return {hitWidth, capsuleSize.height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setDesiredWidth(double width);
    void setHovering(bool hovering);

    QPointer<UserDefaults> m_defaults;
    double m_available = 0;
    std::optional<double> m_startWidth;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
    bool m_hovering = false;
};

} // namespace vantorel
