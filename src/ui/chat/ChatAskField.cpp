/*
 * Gives a plain text editor a height that follows its text, and its own handling of Return.
 * setLarge, document size changes and resizes end in fitHeight, which fixes the height that
 * fittingHeight works out from the laid-out lines. keyPressEvent first sorts keys through
 * askFieldKey, and only those sorted as pass reach the base editor.
 */
#include "ChatAskField.h"

#include "core/chat/ComposerActions.h"
#include "ui/kit/KitFonts.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <algorithm>
#include <cmath>

namespace vantorel {

ChatAskField::ChatAskField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("chatComposerInput"));
    setPlaceholderText(QStringLiteral("Find the latest customers…"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // No spell checking or completion: Qt offers none, and input methods take no hints.
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    document()->setDocumentMargin(0);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setLarge(false);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ChatAskField::fitHeight);
}

void ChatAskField::setLarge(bool large)
{
    setFont(KitFonts::system(large ? KitFonts::kTitle3 : KitFonts::kBody));
    fitHeight();
}

// Counts wrapped lines, not paragraphs; a block without a layout counts as one. With a line
// spacing of 17.5 and no margins, three lines give ceil(52.5) + 2 = 55, and nine lines are held to
// six, 105 + 2 = 107.
int ChatAskField::fittingHeight() const
{
    const QFontMetricsF metrics(font());
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, kMinLines, kMaxLines);
    const QMargins margins = contentsMargins();
    return int(std::ceil(lines * metrics.lineSpacing())) + margins.top() + margins.bottom() + 2;
}

QSize ChatAskField::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), fittingHeight()};
}

QSize ChatAskField::minimumSizeHint() const
{
    return {0, fittingHeight()};
}

void ChatAskField::fitHeight()
{
    const int height = fittingHeight();
    // Setting the height only when it differs ends the round trip through resizeEvent, which calls
    // this method again.
    if (this->height() != height || minimumHeight() != height)
        setFixedHeight(height);
}

void ChatAskField::resizeEvent(QResizeEvent *event)
{
    // The base goes first: a new width wraps the text anew, and the lines are counted after that.
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void ChatAskField::keyPressEvent(QKeyEvent *event)
{
    switch (askFieldKey(event->key(), event->modifiers())) {
    case AskFieldKey::newline:
        // Inserting through the cursor also replaces a selection.
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        event->accept();
        return;
    case AskFieldKey::send:
        event->accept();
        Q_EMIT sendRequested();
        return;
    case AskFieldKey::pass:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace vantorel
