#pragma once

#include "ChatBubbleStyle.h"

#include "core/kit/ConnectionTheme.h"

#include <QWidget>

class QLabel;

namespace vantorel {

class ClickToCopy;

// The user's message: the text as typed on a rounded tint of the connection's colour, no wider
// than the text needs. A click copies the text. Give it its parent before the first show: the
// "Copied" badge hangs in the parent's room below it.
class ChatUserBubble : public QWidget
{
    Q_OBJECT
public:
    ChatUserBubble(const ChatBubbleStyle &style, ConnectionTheme theme, QWidget *parent);

    void setText(const QString &text);
    QString text() const;
    void setTheme(const ConnectionTheme &theme);
    QColor fill() const;

    QLabel *label() const { return m_label; }
    ClickToCopy *copier() const { return m_copy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChatBubbleStyle m_style;
    ConnectionTheme m_theme;
    QLabel *m_label;
    ClickToCopy *m_copy;
};

} // namespace vantorel
