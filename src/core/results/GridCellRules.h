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
// How much of a value a grid cell reads for its one-line label. No column is that many
// characters wide, and laying out a value of megabytes only to elide it holds the window for
// seconds.
inline constexpr qsizetype kCellLabelReach = 4096;
// How much of a value a cell's help text shows: a tooltip lays its text out whole, wrapped, so
// one of megabytes would never appear and would freeze the window meanwhile.
inline constexpr qsizetype kCellToolTipReach = 4000;
inline constexpr qsizetype kCellToolTipLines = 40;

// The first units of a value, one fewer when the last would split a surrogate pair.
QString leadingPart(const QString &value, qsizetype units);
// What a grid cell's one-line label shows of a value: its first line, ending in an ellipsis
// when more lines follow, so no line is drawn cut in half; a first line longer than the reach
// is cut there and ends in an ellipsis too.
QString cellLabelText(const QString &value, qsizetype reach = kCellLabelReach);
// A cell's help text: the whole value, or its first kCellToolTipReach characters and
// kCellToolTipLines lines followed by an ellipsis.
QString cellToolTipText(const QString &value);

// The help text over a foreign-key cell's arrow.
QString foreignKeyArrowToolTip(const FKTarget &target, const QString &value);

} // namespace vantorel
