/*
 * Answers three questions about a typed character in the SQL editor: which closer belongs to it,
 * whether the caret may step over it, and whether it opens completion. The functions work only on
 * the text and caret handed in and share nothing but a constant word set. opensCompletion judges
 * the inserted text by its last code point and turns to followsTriggerWord only when that is a
 * space.
 */
#include "EditorTyping.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vantorel::EditorTyping {

namespace {

const QSet<QString> &triggerWords()
{
    // Built on the first call and then kept. The words are in upper case because
    // followsTriggerWord upper-cases what it looks up.
    static const QSet<QString> words = [] {
        const QStringList list {
            QStringLiteral("JOIN"),   QStringLiteral("FROM"),   QStringLiteral("WHERE"),
            QStringLiteral("AND"),    QStringLiteral("OR"),     QStringLiteral("ON"),
            QStringLiteral("BY"),     QStringLiteral("HAVING"), QStringLiteral("SET"),
            QStringLiteral("SELECT"), QStringLiteral("INTO"),   QStringLiteral("UPDATE"),
            QStringLiteral("USING"),  QStringLiteral("WHEN"),   QStringLiteral("RETURNING")};
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return words;
}

bool isWordUnit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// The last code point, so that a letter outside the basic plane counts as one.
char32_t lastCodePoint(QStringView text)
{
    const QChar last = text.back();
    if (last.isLowSurrogate() && text.size() >= 2 && text[text.size() - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[text.size() - 2], last);
    return last.unicode();
}

} // namespace

std::optional<QChar> closingPartner(QChar opening)
{
    switch (opening.unicode()) {
    case u'(':
        return QChar(u')');
    case u'[':
        return QChar(u']');
    case u'{':
        return QChar(u'}');
    case u'\'':
    case u'"':
        return opening;
    default:
        return std::nullopt;
    }
}

bool stepsOver(QChar closing)
{
    return closing == u')' || closing == u']' || closing == u'}' || closing == u'\''
        || closing == u'"';
}

bool followsTriggerWord(QStringView text, qsizetype caret)
{
    // Index of the unit before the caret; a caret at 0 gives -1, and the word comes out empty.
    qsizetype position = std::clamp<qsizetype>(caret, 0, text.size()) - 1;
    if (position >= 0 && text[position] == u' ')
        --position;
    const qsizetype end = position + 1;
    while (position >= 0 && isWordUnit(text[position]))
        --position;
    // For "a JOIN " with the caret at 7, end is 6 and position stops at 1, which leaves the four
    // units of JOIN.
    const QStringView word = text.sliced(position + 1, end - position - 1);
    return !word.isEmpty() && triggerWords().contains(word.toString().toUpper());
}

bool opensCompletion(QStringView text, qsizetype caret, QStringView inserted)
{
    if (inserted.isEmpty())
        return false;
    const char32_t last = lastCodePoint(inserted);
    if (QChar::isLetterOrNumber(last) || last == U'_' || last == U'.')
        return true;
    return last == U' ' && followsTriggerWord(text, caret);
}

} // namespace vantorel::EditorTyping
