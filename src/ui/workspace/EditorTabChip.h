#pragma once

#include "core/workspace/WorkspaceTab.h"

#include <QAbstractButton>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;

namespace vantorel {

// One tab of the editor tab strip: the kind's symbol in the accent tint, the title (semibold
// when selected), the number hint in the platform's key names and a close button, on a rounded
// fill that is the accent's when selected. A click outside the close button asks to select the
// tab, a secondary click asks for the tab's menu; the tooltip is the tab's help text.
class EditorTabChip : public QWidget
{
    Q_OBJECT
public:
    explicit EditorTabChip(const QUuid &tabID, QWidget *parent = nullptr);

    void setContent(const WorkspaceTab &tab, bool selected, std::optional<int> numberHint);

    const QUuid &tabID() const { return m_tabID; }
    bool isSelected() const { return m_selected; }
    const QString &iconName() const { return m_iconName; }
    QString title() const;
    // Empty when the chip has no number.
    QString hintText() const;
    QAbstractButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void selectRequested();
    void closeRequested();
    void menuRequested(const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QUuid m_tabID;
    QString m_iconName;
    bool m_selected = false;
    bool m_pressed = false;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_hint;
    QAbstractButton *m_close;
};

} // namespace vantorel
