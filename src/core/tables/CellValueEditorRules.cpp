/*
 * Decides how a cell's value is shown and how large its control is, using only the column and the
 * value's text. presentation settles absent values and JSON containers and passes the rest to
 * editorKind, where the first matching rule wins. The remaining functions supply the sizes: line
 * counts for multi-line editors, byte counts for binary summaries and widths for one-line fields.
 */
#include "CellValueEditorRules.h"

#include "core/kit/JSONLayout.h"
#include "core/platform/BlankText.h"
#include "core/platform/StrictDecimal.h"

#include <QStringView>
#include <algorithm>
#include <climits>

namespace vantorel {

namespace {

// A trailing newline counts as starting one more line: "a\n" gives 2. The cap keeps the conversion
// to int in range.
int lineCount(const QString &text)
{
    return int(std::min<qsizetype>(text.count(QLatin1Char('\n')) + 1, INT_MAX));
}

bool isOneOf(const QString &name, std::initializer_list<QLatin1StringView> names)
{
    return std::any_of(names.begin(), names.end(),
                       [&](QLatin1StringView candidate) { return name == candidate; });
}

bool isOctalDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('7');
}

// No digits at all also passes, so a bare "\x" is hex output of zero bytes.
bool isHexDigits(QStringView digits)
{
    const auto isHex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    return digits.size() % 2 == 0 && std::all_of(digits.begin(), digits.end(), isHex);
}

// PostgreSQL's escape output: a doubled backslash is one byte, a backslash and three octal
// digits one byte, every other character itself (the server escapes every byte that is not
// printable ASCII).
qsizetype escapedByteCount(QStringView text)
{
    qsizetype bytes = 0;
    // Each pass counts one byte while the body moves past the 1, 2 or 4 characters that spell it:
    // "a\000" takes two passes and gives 2. A backslash that starts neither form counts as itself.
    for (qsizetype i = 0; i < text.size(); ++bytes) {
        const bool backslash = text.at(i) == QLatin1Char('\\');
        if (backslash && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\\'))
            i += 2;
        else if (backslash && i + 3 < text.size() && isOctalDigit(text.at(i + 1))
                 && isOctalDigit(text.at(i + 2)) && isOctalDigit(text.at(i + 3)))
            i += 4;
        else
            ++i;
    }
    return bytes;
}

} // namespace

CellPresentation
CellValueEditorRules::presentation(const ColumnInfo &column, const std::optional<QString> &value,
                                   const EnumValuesByName &enumValuesByQualifiedName)
{
    if (!value)
        return cellpresentation::Null {};
    if (isJSONContainer(*value))
        return cellpresentation::JSON {};
    return editorKind(column, *value, enumValuesByQualifiedName);
}

// The order of the rules matters. An enum without labels falls through to the type names, and a
// value with a line break gets a multi-line editor even in a uuid or numeric column, because that
// test comes before those types.
CellEditorKind CellValueEditorRules::editorKind(const ColumnInfo &column, const QString &value,
                                                const EnumValuesByName &enumValuesByQualifiedName)
{
    using namespace Qt::Literals::StringLiterals;
    if (const auto labels = column.enumLabels(enumValuesByQualifiedName);
        labels && !labels->isEmpty())
        return cellkind::EnumPicker {*labels};
    // These two names are matched exactly; a differently cased name is some other type.
    if (column.typeName == "bool"_L1)
        return cellkind::Boolean {};
    if (column.typeName == "bytea"_L1)
        return cellkind::Binary {binaryByteCount(value)};
    // One line break gives 2 lines and twenty give 21, held to 8.
    if (value.contains(QLatin1Char('\n')))
        return cellkind::MultiLine {std::clamp(lineCount(value), 2, 8)};
    const QString type = column.typeName.toLower();
    // Values with line breaks have already returned, so only length counts here: 400 characters
    // give 5 lines, 1000 give 12, held to 6.
    if (type == "text"_L1)
        return cellkind::MultiLine {estimatedLines(value, 2, 6)};
    if (isOneOf(type, {"json"_L1, "jsonb"_L1, "xml"_L1}))
        return cellkind::MultiLine {estimatedLines(value, 3, 10)};
    if (type == "uuid"_L1)
        return cellkind::SingleLine {320};
    if (isOneOf(type, {"date"_L1, "time"_L1, "timetz"_L1, "timestamp"_L1, "timestamptz"_L1}))
        return cellkind::SingleLine {280};
    if (type == "interval"_L1)
        return cellkind::SingleLine {220};
    if (column.isNumeric())
        return cellkind::Numeric {};
    // "varchar(40)" has the declared length 40 and so the width 320.
    return cellkind::SingleLine {widthForDeclaredLength(declaredLength(column.dataType))};
}

int CellValueEditorRules::estimatedLines(const QString &text, int minimum, int maximum)
{
    if (text.isEmpty())
        return minimum;
    const qsizetype pieces = text.count(QLatin1Char('\n')) + 1;
    const qsizetype characters = text.size();
    // The division rounds down: 200 characters on one line give 2, but with three line breaks the
    // 4 pieces win.
    const qsizetype estimate = characters < 80 ? pieces : std::max(pieces, characters / 80);
    // Bounded by hand: std::clamp is undefined when a caller swaps the limits.
    return int(std::max<qsizetype>(minimum, std::min<qsizetype>(maximum, estimate)));
}

qsizetype CellValueEditorRules::binaryByteCount(QStringView text)
{
    const bool hexPrefix
        = text.startsWith(u"\\x") || text.startsWith(u"0x") || text.startsWith(u"0X");
    // "\x0102" has 6 characters, so (6 - 2) / 2 = 2 bytes. An odd digit count is not hex: "0x123"
    // goes on to the last line and counts as 5 bytes of text.
    if (hexPrefix && isHexDigits(text.mid(2)))
        return (text.size() - 2) / 2;
    // Escape output is all ASCII; anything else is a text in a binary column.
    const bool ascii
        = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    // Without a backslash, ASCII text has one byte per character, which the UTF-8 count below
    // gives as well.
    if (ascii && text.contains(QLatin1Char('\\')))
        return escapedByteCount(text);
    return text.toUtf8().size();
}

std::optional<qint64> CellValueEditorRules::declaredLength(const QString &dataType)
{
    const qsizetype open = dataType.indexOf(QLatin1Char('('));
    const qsizetype close = dataType.indexOf(QLatin1Char(')'));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    const QStringView inner = QStringView(dataType).sliced(open + 1, close - open - 1);
    // Starting from the whole inner text covers "()", where skipping empty parts leaves the loop
    // nothing to visit.
    QStringView first = inner;
    for (QStringView piece : inner.tokenize(QLatin1Char(','), Qt::SkipEmptyParts)) {
        first = piece;
        break;
    }
    return strictDecimalInteger(trimmedOfSpacesAndTabs(first));
}

// Upper limits are inclusive: 20 gives 180, 21 gives 320 and 129 gives no width.
std::optional<int> CellValueEditorRules::widthForDeclaredLength(std::optional<qint64> length)
{
    if (!length)
        return std::nullopt;
    if (*length <= 20)
        return 180;
    if (*length <= 64)
        return 320;
    if (*length <= 128)
        return 460;
    return std::nullopt;
}

} // namespace vantorel
