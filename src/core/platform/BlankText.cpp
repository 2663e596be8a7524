/*
 * Tests for and trims two sets of blank characters through one shared trimming loop. The view
 * overloads return a part of the caller's text, so that text must outlive them, while the QString
 * overloads return a string of their own.
 */
#include "BlankText.h"

#include <algorithm>

namespace vantorel {

namespace {

template<typename IsBlank>
QStringView trimmedOf(QStringView text, IsBlank isBlankCharacter)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankCharacter(text[start]))
        ++start;
    // end never passes start, so a text of 2 blanks stops with both at 2 and yields an empty view.
    while (end > start && isBlankCharacter(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

} // namespace

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isBlankText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isBlank(c); });
}

QStringView trimmedOfBlanks(QStringView text)
{
    return trimmedOf(text, [](QChar c) { return isBlank(c); });
}

QString trimmedOfBlanks(const QString &text)
{
    return trimmedOfBlanks(QStringView(text)).toString();
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedOfSpacesAndTabs(QStringView text)
{
    return trimmedOf(text, [](QChar c) { return isSpaceOrTab(c); });
}

QString trimmedOfSpacesAndTabs(const QString &text)
{
    return trimmedOfSpacesAndTabs(QStringView(text)).toString();
}

} // namespace vantorel
