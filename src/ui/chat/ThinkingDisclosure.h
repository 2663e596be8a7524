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

    // A reasoning that grows is added to the copy kept here; the text shows it only while
    // open, so that a closed disclosure shares nothing with the streamed text.
    void setReasoning(const QString &reasoning);
    const QString &reasoning() const { return m_reasoning; }

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    QToolButton *toggle() const { return m_toggle; }
    ChatToneLabel *reasoningText() const { return m_text; }

private:
    QToolButton *m_toggle;
    ChatToneLabel *m_text;
    QString m_reasoning;
    bool m_open = false;
};

} // namespace vantorel
