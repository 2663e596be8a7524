#pragma once

#include "JSONValue.h"

#include <QList>
#include <QString>
#include <optional>

namespace vantorel {

// What a coloured piece of laid-out JSON is; the view maps each to a colour.
enum class JSONColor { Punctuation, Key, String, Number, Boolean, Null };

struct JSONRun
{
    qsizetype location = 0; // UTF-16 code units into the laid-out text
    qsizetype length = 0;
    JSONColor color = JSONColor::Punctuation;

    friend bool operator==(const JSONRun &, const JSONRun &) = default;
};

// The laid-out text so far and its colour runs, in text order, never merged.
struct HighlightOutput
{
    QString text;
    QList<JSONRun> runs;
    qsizetype length = 0;
    bool recordRuns = true; // the plain pass lays out the same text without runs
    // Past this many characters the layout gives up: deep nesting can make a small value's
    // indented form quadratically long.
    qsizetype maxLength = -1;
    bool overflowed = false;

    void append(const QString &piece, std::optional<JSONColor> color = std::nullopt);
};

struct HighlightedJSON
{
    QString text;
    QList<JSONRun> runs;
};

// Pretty-printing and colouring of JSON text: two-space indentation, object keys sorted by
// code point, strings re-escaped minimally.
class JSONLayout
{
public:
    // Texts longer than this in UTF-8 get no colour pass.
    static constexpr qsizetype kColorLimitBytes = 524288;

    // Absent for text that is not JSON or whose layout would be longer than limit characters.
    static std::optional<QString> prettyPrinted(const QString &raw,
                                                qsizetype limit = kColorLimitBytes);
    static std::optional<HighlightedJSON> highlightedJSON(const QString &raw,
                                                          qsizetype limitBytes = kColorLimitBytes);
    static void highlight(const JSONValue &value, int depth, HighlightOutput &output);
    static QString escaped(const QString &text);
    static qsizetype utf8Length(QStringView text);
    // Code-point order, so characters outside the basic plane sort after U+FFFF.
    static bool codePointLess(QStringView a, QStringView b);
};

// True only when the text is strict JSON whose top-level value is an array or an object.
bool isJSONContainer(const QString &text);

} // namespace vantorel
