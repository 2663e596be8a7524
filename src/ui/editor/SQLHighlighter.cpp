/*
 * Turns SQL token kinds into Scintilla style numbers and gives those styles their font, size,
 * weight and text colour for a light or dark theme. Defining styles and styling text are separate
 * steps: the first changes only how a style number looks, the second has SQLLineHighlighter write
 * the numbers over the whole text. The follower runs both once when it is built, then again on
 * each text change and palette change of its editor.
 */
#include "SQLHighlighter.h"

#include "SQLLineHighlighter.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QEvent>
#include <Qsci/qsciscintilla.h>

namespace vantorel {

namespace {

QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Counts on punctuationStyle staying the last enumerator: a style added after it would never get a
// font or colour.
constexpr int kStyleCount = SQLHighlighter::punctuationStyle + 1;
constexpr int kRegularWeight = 400;
constexpr int kMediumWeight = 500;

void defineThemeStyles(QsciScintillaBase &editor, const SQLHighlighter::Theme &theme, double size)
{
    // Named so that the bytes outlive the loop, which hands Scintilla a bare pointer into them.
    const QByteArray family = KitFonts::monospaced(size).family().toUtf8();
    // Points as the kit counts them (one point a pixel at 96 DPI), in Scintilla's hundredths.
    const long hundredths = long(KitFonts::monospaced(size).pointSizeF() * 100);
    for (int style = 0; style < kStyleCount; ++style) {
        const auto s = SQLHighlighter::Style(style);
        editor.SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, style, family.constData());
        editor.SendScintilla(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, style, hundredths);
        editor.SendScintilla(QsciScintillaBase::SCI_STYLESETWEIGHT, style,
                             s == SQLHighlighter::keywordStyle ? kMediumWeight : kRegularWeight);
        editor.SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, style,
                             scintillaColor(SQLHighlighter::colorOf(theme, s)));
    }
}

} // namespace

long scintillaColor(const QColor &color)
{
    // Red goes in the lowest byte, the reverse of the usual web order: 0x12, 0x34, 0x56 gives
    // 0x563412. Alpha is dropped.
    return long(color.red()) | (long(color.green()) << 8) | (long(color.blue()) << 16);
}

SQLHighlighter::Theme SQLHighlighter::Theme::forDark(bool dark)
{
    // The values fill Theme's fields by position, so reordering the fields there means reordering
    // both lists here.
    if (dark)
        return {grey(0.92),
                rgb(0.78, 0.48, 0.95),
                grey(0.92),
                rgb(0.92, 0.62, 0.40),
                rgb(0.42, 0.78, 0.97),
                grey(0.55),
                rgb(0.85, 0.78, 0.55),
                rgb(0.55, 0.85, 0.65),
                grey(0.75)};
    return {grey(0.10),
            rgb(0.55, 0.16, 0.66),
            grey(0.10),
            rgb(0.72, 0.32, 0.10),
            rgb(0.08, 0.42, 0.65),
            grey(0.45),
            rgb(0.45, 0.32, 0.05),
            rgb(0.10, 0.55, 0.32),
            grey(0.35)};
}

SQLHighlighter::Style SQLHighlighter::styleFor(SQLTokenKind kind)
{
    switch (kind) {
    case SQLTokenKind::keyword:
        return keywordStyle;
    case SQLTokenKind::identifier:
        return identifierStyle;
    case SQLTokenKind::number:
        return numberStyle;
    case SQLTokenKind::string:
    case SQLTokenKind::dollarString:
        return stringStyle;
    case SQLTokenKind::lineComment:
    case SQLTokenKind::blockComment:
        return commentStyle;
    case SQLTokenKind::operator_:
        return operatorStyle;
    case SQLTokenKind::punctuation:
        return punctuationStyle;
    case SQLTokenKind::placeholder:
        return placeholderStyle;
    }
    // Reached only by a kind without a case above; its text then looks like the text between
    // tokens.
    return plainStyle;
}

QColor SQLHighlighter::colorOf(const Theme &theme, Style style)
{
    switch (style) {
    case plainStyle:
        return theme.foreground;
    case keywordStyle:
        return theme.keyword;
    case identifierStyle:
        return theme.identifier;
    case stringStyle:
        return theme.string;
    case numberStyle:
        return theme.number;
    case commentStyle:
        return theme.comment;
    case operatorStyle:
        return theme.operator_;
    case placeholderStyle:
        return theme.placeholder;
    case punctuationStyle:
        return theme.punctuation;
    }
    return theme.foreground;
}

void SQLHighlighter::defineStyles(QsciScintillaBase &editor, bool dark, double fontSize)
{
    defineThemeStyles(editor, Theme::forDark(dark), fontSize);
}

void SQLHighlighter::highlight(QsciScintillaBase &editor, bool dark, double fontSize)
{
    defineStyles(editor, dark, fontSize);
    // The temporary highlighter has the default slice size, kWhole, so restyleAll finishes before
    // it is destroyed. With a smaller one, the waiting slices would die with its timer.
    SQLLineHighlighter(editor).restyleAll();
}

SQLHighlightFollower::SQLHighlightFollower(QsciScintilla *editor)
    : QObject(editor), m_editor(editor)
{
    // Set before the first pass, because the line highlighter counts token positions in UTF-8
    // bytes.
    editor->SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
    connect(editor, &QsciScintilla::textChanged, this, &SQLHighlightFollower::rehighlight);
    editor->installEventFilter(this);
    rehighlight();
}

bool SQLHighlightFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::PaletteChange)
        rehighlight();
    // The palette change is only observed here, so the editor still handles it itself.
    return QObject::eventFilter(watched, event);
}

void SQLHighlightFollower::rehighlight()
{
    // Styling changes no text, so this does not set off textChanged again.
    if (m_editor)
        SQLHighlighter::highlight(*m_editor, KitColors::isDark(m_editor.data()));
}

} // namespace vantorel
