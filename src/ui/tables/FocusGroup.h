#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace vantorel {

// The keyboard focus of a pane's fields: which field id has focus, or none. Setting the id moves
// keyboard focus to the widget attached under it, and a widget that gains focus sets its id, so
// the pane and the widgets follow each other.
class FocusGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        std::optional<int> focusedID READ focusedID WRITE setFocusedID NOTIFY focusedIDChanged)
public:
    explicit FocusGroup(QObject *parent = nullptr);

    std::optional<int> focusedID() const { return m_focusedID; }
    void setFocusedID(std::optional<int> id);

    // Ties widget to id, in place of any widget tied to it before; it takes focus at once when
    // the group already holds id.
    void attach(int id, QWidget *widget);
    // Unties id, but only from this widget: a newer widget under the same id stays.
    void detach(int id, QWidget *widget);
    QWidget *widget(int id) const;

signals:
    void focusedIDChanged(std::optional<int> id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<int> idOf(const QObject *widget) const;
    void moveKeyboardFocus(std::optional<int> previous);

    std::optional<int> m_focusedID;
    QHash<int, QPointer<QWidget>> m_widgets;
};

} // namespace vantorel
