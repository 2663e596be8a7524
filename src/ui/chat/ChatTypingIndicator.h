#pragma once

#include <QWidget>

namespace vantorel {

class TypingDots;

// The full-size chat's typing indicator: the dots, a little padded, at the leading edge.
class ChatTypingIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit ChatTypingIndicator(QWidget *parent = nullptr);

    TypingDots *dots() const { return m_dots; }

private:
    TypingDots *m_dots;
};

} // namespace vantorel
