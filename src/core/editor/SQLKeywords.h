#pragma once

#include <QStringList>
#include <QStringView>

namespace vantorel {

// The fixed set of upper-case SQL words that the tokenizer marks as keywords and completion
// offers. Built once, on first use, and shared by every thread.
class SQLKeywords
{
public:
    // Every word, in the order of the fixed list.
    static const QStringList &words();
    // Whether an already upper-cased word is in the set; lower- or mixed-case words never are.
    static bool contains(QStringView upperCaseWord);
    // The length of the longest word: longer words need no look-up.
    static constexpr qsizetype longestWord = 12;
};

} // namespace vantorel
