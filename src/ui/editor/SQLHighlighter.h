#pragma once

#include "core/editor/SQLToken.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class QsciScintilla;
class QsciScintillaBase;

namespace vantorel {

// A colour as Scintilla takes it: 0xBBGGRR.
long scintillaColor(const QColor &color);

// Colours SQL in a QScintilla editor from the tokenizer, one pass over the whole text. It sets
// only fonts and text colours (styles); the editor's underlines are indicators and stay. An
// editor that keeps its colours edit by edit uses SQLLineHighlighter, with these styles.
class SQLHighlighter
{
public:
    struct Theme
    {
        QColor foreground, keyword, identifier, string, number, comment, operator_, placeholder,
            punctuation;
        static Theme forDark(bool dark);
    };

    // Style numbers in the editor; 0 is the text between tokens.
    enum Style {
        plainStyle = 0,
        keywordStyle,
        identifierStyle,
        stringStyle,
        numberStyle,
        commentStyle,
        operatorStyle,
        placeholderStyle,
        punctuationStyle,
    };

    static void highlight(QsciScintillaBase &editor, bool dark, double fontSize = 13);
    // The styles' fonts and colours alone, which the text's styling keeps pointing at.
    static void defineStyles(QsciScintillaBase &editor, bool dark, double fontSize = 13);
    static Style styleFor(SQLTokenKind kind);
    static QColor colorOf(const Theme &theme, Style style);
};

// Keeps an editor highlighted: after every text change and when the palette turns light or
// dark. The editor of the SQL editor view calls the highlighter itself; this serves plain
// SQL displays.
class SQLHighlightFollower : public QObject
{
    Q_OBJECT
public:
    explicit SQLHighlightFollower(QsciScintilla *editor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rehighlight();

    QPointer<QsciScintilla> m_editor;
};

} // namespace vantorel
