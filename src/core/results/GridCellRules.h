#pragma once

#include "DataTableInputs.h"

#include "core/database/CellText.h"
#include "core/database/FKTarget.h"

#include <QString>
#include <optional>

namespace vantorel {

// Whether the grid's cell editor may change a cell, and why not when it may not.
struct CellEditAccess
{
    bool canEdit = false;
    std::optional<QString> readOnlyReason;

    friend bool operator==(const CellEditAccess &, const CellEditAccess &) = default;
};

CellEditAccess cellEditAccess(const DataTableInputs &inputs, int column);

// The value after the editor's NULL switch is set: on gives NULL; off turns NULL into the empty
// text and leaves a present value alone.
CellText afterNullToggle(const CellText &value, bool on);

// The disabled title of the grid's context menu: "1 row selected", "3 rows selected".
QString selectedRowsTitle(qsizetype count);

// Whether a value spans more than one line (any of the line breaks a text view honours).
bool spansLines(const QString &value);
// What a grid cell's one-line label shows of a value: its first line, ending in an ellipsis
// when more lines follow, so no line is drawn cut in half.
QString cellLabelText(const QString &value);

// The help text over a foreign-key cell's arrow.
QString foreignKeyArrowToolTip(const FKTarget &target, const QString &value);

} // namespace vantorel
