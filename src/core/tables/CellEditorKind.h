#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace vantorel {

// The cases of CellEditorKind, each with what its control needs.
namespace cellkind {

// A menu of the enum's labels, in label order.
struct EnumPicker
{
    QStringList labels;
    friend bool operator==(const EnumPicker &, const EnumPicker &) = default;
};

// A read-only summary; the count is of the bytes the value holds, not of its text form.
struct Binary
{
    std::optional<qsizetype> byteCount;
    friend bool operator==(const Binary &, const Binary &) = default;
};

// A one-line field; no width means it fills the row.
struct SingleLine
{
    std::optional<int> maximumWidth;
    friend bool operator==(const SingleLine &, const SingleLine &) = default;
};

// A multi-line editor sized for this many lines of text.
struct MultiLine
{
    int lines = 2;
    friend bool operator==(const MultiLine &, const MultiLine &) = default;
};

// A true/false picker.
struct Boolean
{
    friend bool operator==(const Boolean &, const Boolean &) = default;
};

// A right-aligned one-line field.
struct Numeric
{
    friend bool operator==(const Numeric &, const Numeric &) = default;
};

} // namespace cellkind

// The control for a present cell value that is not a JSON object or array.
using CellEditorKind = std::variant<cellkind::EnumPicker, cellkind::Binary, cellkind::SingleLine,
                                    cellkind::MultiLine, cellkind::Boolean, cellkind::Numeric>;

} // namespace vantorel
