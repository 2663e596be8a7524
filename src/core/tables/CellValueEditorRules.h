#pragma once

#include "CellEditorKind.h"
#include "core/database/ColumnInfo.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace vantorel {

namespace cellpresentation {

// An absent value: SQL NULL, shown as a placeholder that cannot be edited.
struct Null
{
    friend bool operator==(const Null &, const Null &) = default;
};

// A JSON object or array, whatever the column type: a tree and a raw text editor.
struct JSON
{
    friend bool operator==(const JSON &, const JSON &) = default;
};

} // namespace cellpresentation

// What the cell value editor shows for one value.
using CellPresentation
    = std::variant<cellpresentation::Null, cellpresentation::JSON, CellEditorKind>;

// How the cell value editor picks and sizes its control, from the column and the current text.
class CellValueEditorRules
{
public:
    using EnumValuesByName = QHash<QString, QStringList>;

    static CellPresentation presentation(const ColumnInfo &column,
                                         const std::optional<QString> &value,
                                         const EnumValuesByName &enumValuesByQualifiedName);
    static CellEditorKind editorKind(const ColumnInfo &column, const QString &value,
                                     const EnumValuesByName &enumValuesByQualifiedName);
    // A line count for a multi-line editor: the text's lines, or its length at 80 characters a
    // line when that is more, kept within minimum..maximum.
    static int estimatedLines(const QString &text, int minimum, int maximum);
    // The bytes of a binary value from its text form: PostgreSQL's hex and escape output
    // ("\\x0102", "a\\000"), the "0x0102" of the other engines; any other text counts its
    // UTF-8 bytes, as a text stored in a binary column holds them.
    static qsizetype binaryByteCount(QStringView text);
    // The first number inside the declared type's parentheses: 40 for "character varying(40)",
    // 10 for "numeric(10,2)"; nothing for "text" or "varchar(max)".
    static std::optional<qint64> declaredLength(const QString &dataType);

private:
    // The widths of a one-line field by declared length; longer or undeclared fills the row.
    static std::optional<int> widthForDeclaredLength(std::optional<qint64> length);
};

} // namespace vantorel
