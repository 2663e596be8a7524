/*
 * Turns JSON text into indented, key-sorted text, with or without colour runs. The input is parsed
 * into a JSONValue tree, and highlight walks it recursively, passing its pieces to one shared
 * HighlightOutput. That output holds the text, the runs and the length limit; once it overflows it
 * ignores further pieces and the loops stop. The flag must therefore be checked after the walk, as
 * the text may be cut off midway.
 */
#include "JSONLayout.h"

#include <algorithm>
#include <numeric>

namespace vantorel {

void HighlightOutput::append(const QString &piece, std::optional<JSONColor> color)
{
    if (overflowed)
        return;
    // A piece goes in whole or not at all, and a negative limit means none. With a limit of 10 and
    // 8 units written, a piece of 2 still fits, while a piece of 3 sets the flag for good.
    if (maxLength >= 0 && length + piece.size() > maxLength) {
        overflowed = true;
        return;
    }
    // The run starts at the length before this piece, so it must be recorded before length grows.
    if (color && recordRuns)
        runs.append({length, piece.size(), *color});
    text += piece;
    length += piece.size();
}

namespace {

// Reads one code point at i and moves past it; a lone surrogate reads as U+FFFD.
char32_t nextCodePoint(QStringView text, qsizetype &i)
{
    const char16_t unit = text[i++].unicode();
    // The bounds test comes before the read of the next unit, so a high surrogate at the very end
    // falls through to the lone case.
    if (QChar::isHighSurrogate(unit) && i < text.size() && QChar::isLowSurrogate(text[i].unicode()))
        return QChar::surrogateToUcs4(unit, text[i++].unicode());
    if (QChar::isSurrogate(unit))
        return 0xFFFD;
    return unit;
}

void indent(HighlightOutput &out, int level)
{
    if (level > 0 && !out.overflowed)
        out.append(QString(level * 2, QLatin1Char(' ')));
}

} // namespace

void JSONLayout::highlight(const JSONValue &value, int depth, HighlightOutput &out)
{
    switch (value.kind) {
    case JSONValue::Kind::Object: {
        if (value.keys.isEmpty()) {
            out.append(QStringLiteral("{}"), JSONColor::Punctuation);
            return;
        }
        out.append(QStringLiteral("{\n"), JSONColor::Punctuation);
        // Sorts indices instead of the keys, because keys and items are parallel lists: keys b, a
        // give the order 1, 0.
        std::vector<qsizetype> order(size_t(value.keys.size()));
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return codePointLess(value.keys[a], value.keys[b]);
        });
        for (size_t i = 0; i < order.size() && !out.overflowed; ++i) {
            const qsizetype member = order[i];
            indent(out, depth + 1);
            out.append(QLatin1Char('"') + escaped(value.keys[member]) + QLatin1Char('"'),
                       JSONColor::Key);
            out.append(QStringLiteral(": "), JSONColor::Punctuation);
            highlight(value.items[size_t(member)], depth + 1, out);
            out.append(i + 1 == order.size() ? QStringLiteral("\n") : QStringLiteral(",\n"),
                       JSONColor::Punctuation);
        }
        indent(out, depth);
        out.append(QStringLiteral("}"), JSONColor::Punctuation);
        return;
    }
    case JSONValue::Kind::Array: {
        if (value.items.empty()) {
            out.append(QStringLiteral("[]"), JSONColor::Punctuation);
            return;
        }
        out.append(QStringLiteral("[\n"), JSONColor::Punctuation);
        for (size_t i = 0; i < value.items.size() && !out.overflowed; ++i) {
            indent(out, depth + 1);
            highlight(value.items[i], depth + 1, out);
            out.append(i + 1 == value.items.size() ? QStringLiteral("\n") : QStringLiteral(",\n"),
                       JSONColor::Punctuation);
        }
        indent(out, depth);
        out.append(QStringLiteral("]"), JSONColor::Punctuation);
        return;
    }
    case JSONValue::Kind::Boolean:
        out.append(value.boolean ? QStringLiteral("true") : QStringLiteral("false"),
                   JSONColor::Boolean);
        return;
    case JSONValue::Kind::Number:
        out.append(value.text, JSONColor::Number);
        return;
    case JSONValue::Kind::String:
        out.append(QLatin1Char('"') + escaped(value.text) + QLatin1Char('"'), JSONColor::String);
        return;
    case JSONValue::Kind::Null:
        out.append(QStringLiteral("null"), JSONColor::Null);
        return;
    }
}

QString JSONLayout::escaped(const QString &text)
{
    QString result = text;
    // Backslashes go first; done later, this step would double the ones the other replacements
    // add.
    result.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    result.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    result.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    result.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return result;
}

qsizetype JSONLayout::utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t cp = nextCodePoint(text, i); // a lone surrogate: U+FFFD, three bytes
        // For example é counts 2, € counts 3, and a character stored as a surrogate pair counts 4.
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return bytes;
}

// Comparing raw UTF-16 units would put U+1F600, stored as D83D DE00, before U+FFFD; decoding first
// puts it after.
bool JSONLayout::codePointLess(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t ca = nextCodePoint(a, i);
        const char32_t cb = nextCodePoint(b, j);
        if (ca != cb)
            return ca < cb;
    }
    // A proper prefix sorts first, so ab comes before abc; equal texts give false, as std::sort
    // requires.
    return i >= a.size() && j < b.size();
}

std::optional<QString> JSONLayout::prettyPrinted(const QString &raw, qsizetype limit)
{
    const auto value = JSONReader::parse(raw, JSONReader::TopLevel::AnyValue);
    if (!value)
        return std::nullopt;
    HighlightOutput out;
    out.recordRuns = false;
    out.maxLength = limit;
    highlight(*value, 0, out);
    if (out.overflowed)
        return std::nullopt;
    return out.text;
}

std::optional<HighlightedJSON> JSONLayout::highlightedJSON(const QString &raw, qsizetype limitBytes)
{
    // The one limit is applied twice: here to the input's UTF-8 bytes, before the cost of parsing,
    // and later to the layout's UTF-16 units.
    if (utf8Length(raw) > limitBytes)
        return std::nullopt;
    const auto value = JSONReader::parse(raw, JSONReader::TopLevel::AnyValue);
    if (!value)
        return std::nullopt;
    HighlightOutput out;
    out.maxLength = limitBytes;
    highlight(*value, 0, out);
    if (out.overflowed)
        return std::nullopt;
    return HighlightedJSON {out.text, out.runs};
}

bool isJSONContainer(const QString &text)
{
    return JSONReader::parse(text, JSONReader::TopLevel::ContainersOnly).has_value();
}

} // namespace vantorel
