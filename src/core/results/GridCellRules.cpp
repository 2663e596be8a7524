#include "GridCellRules.h"

namespace vantorel {

CellEditAccess cellEditAccess(const DataTableInputs &inputs, int column)
{
    if (!inputs.isEditable)
        return {false, inputs.readOnlyReason.value_or(QStringLiteral("Read-only"))};
    if (!inputs.editableColumns || inputs.editableColumns->contains(column))
        return {true, std::nullopt};
    return {false, QStringLiteral("Computed column — not editable")};
}

namespace {

qsizetype firstLineBreak(const QString &value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        if (c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029')
            return i;
    }
    return -1;
}

} // namespace

bool spansLines(const QString &value)
{
    return firstLineBreak(value) >= 0;
}

QString cellLabelText(const QString &value)
{
    const qsizetype lineBreak = firstLineBreak(value);
    if (lineBreak < 0)
        return value;
    return value.left(lineBreak) + QChar(0x2026);
}

CellText afterNullToggle(const CellText &value, bool on)
{
    if (on)
        return std::nullopt;
    return value.value_or(QString());
}

QString selectedRowsTitle(qsizetype count)
{
    return QStringLiteral("%1 row%2 selected")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

QString foreignKeyArrowToolTip(const FKTarget &target, const QString &value)
{
    return QStringLiteral("Open %1.%2.%3 = %4  →")
        .arg(target.schema, target.table, target.column, value);
}

} // namespace vantorel
