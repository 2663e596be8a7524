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
