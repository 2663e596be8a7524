#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace vantorel {

// One parsed JSON value. Numbers keep their source lexeme, so big integers and long
// fractions are shown exactly as written.
struct JSONValue
{
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    QString text; // the string's value, or the number's lexeme
    // Arrays: the elements. Objects: the member values, parallel to keys, one per distinct
    // key (a repeated key keeps its last value, as JSON readers usually do).
    std::vector<JSONValue> items;
    QList<QString> keys;

    bool isContainer() const { return kind == Kind::Array || kind == Kind::Object; }
};

// A strict JSON reader (RFC 8259 grammar: no comments, no trailing commas, no NaN).
class JSONReader
{
public:
    enum class TopLevel { ContainersOnly, AnyValue };

    // Nesting deeper than this is refused rather than risking the stack.
    static constexpr int kMaxDepth = 1000;

    static std::optional<JSONValue> parse(QStringView text, TopLevel topLevel);
};

} // namespace vantorel
