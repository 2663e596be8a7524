#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace vantorel {

class ConnectionsHome;

// The capsule at the bottom of the home while connections are selected: clear, the count,
// "Move to group" and delete. Every button calls the home.
class SelectionBar : public QWidget
{
    Q_OBJECT
public:
    // Room around the capsule for its shadow.
    static constexpr int kShadowMargin = 18;
    static inline const QString kMoveTitle = QStringLiteral("Move to group");

    explicit SelectionBar(ConnectionsHome &home, QWidget *parent = nullptr);

    // Reads the count again.
    void refresh();
    QToolButton *clearButton() const { return m_clear; }
    QLabel *countLabel() const { return m_count; }
    QToolButton *moveButton() const { return m_move; }
    // The move menu as it would open now: the groups, then "Ungrouped".
    QMenu *moveMenu() const;
    QToolButton *deleteButton() const { return m_delete; }
    // The capsule inside the shadow's room.
    QRect capsuleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fillMoveMenu() const;

    ConnectionsHome &m_home;
    QToolButton *m_clear;
    QLabel *m_count;
    QToolButton *m_move;
    QMenu *m_menu;
    QToolButton *m_delete;
};

} // namespace vantorel
