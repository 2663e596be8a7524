#pragma once

#include <QPlainTextEdit>

namespace vantorel {

// The ask field of the chat composer: plain text growing from one line to six, then
// scrolling. Return asks for a send (with any modifier but Shift, which breaks the line at the
// caret), on a press and on every auto-repeat; the field never sees those keys.
class ChatAskField : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMinLines = 1;
    static constexpr int kMaxLines = 6;

    explicit ChatAskField(QWidget *parent = nullptr);

    // Title 3 in the large composer, body in the docked one.
    void setLarge(bool large);
    // The height the text needs, one line at least and six at most.
    int fittingHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Return was pressed: the owner sends the text (or not); the field stays as it is.
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
};

} // namespace vantorel
