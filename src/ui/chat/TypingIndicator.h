#pragma once

#include <QMargins>
#include <QWidget>

namespace vantorel {

class TypingDots;

// The assistant's bubble while it works and no text has come yet: pulsing dots at the leading
// edge of the full width.
class TypingIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TypingIndicator(QWidget *parent = nullptr);

    TypingDots *dots() const { return m_dots; }

protected:
    // The dots padded by padding, for the chat views' own indicators.
    TypingIndicator(const QMargins &padding, QWidget *parent);

private:
    TypingDots *m_dots;
};

} // namespace vantorel
