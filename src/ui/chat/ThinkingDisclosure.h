#pragma once

#include <QWidget>

class QToolButton;

namespace vantorel {

class ChatToneLabel;

// The model's reasoning behind a "Thinking" disclosure, closed until the user opens it.
class ThinkingDisclosure : public QWidget
{
    Q_OBJECT
public:
    explicit ThinkingDisclosure(QWidget *parent = nullptr);

    void setReasoning(const QString &reasoning);
    QString reasoning() const;

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    QToolButton *toggle() const { return m_toggle; }
    ChatToneLabel *reasoningText() const { return m_text; }

private:
    QToolButton *m_toggle;
    ChatToneLabel *m_text;
    bool m_open = false;
};

} // namespace vantorel
