/*
 * Compares two sets of grid inputs to tell which parts of the grid an update has to rebuild.
 */
#include "DataTableInputs.h"

namespace vantorel {

DataTableUpdate dataTableUpdate(const DataTableInputs &previous, const DataTableInputs &next)
{
    DataTableUpdate update;
    update.columnsChanged = previous.columns != next.columns;
    // A new selection or read-only reason alone asks for no reload.
    update.needsReload = update.columnsChanged || !(previous.rows == next.rows)
        || previous.pendingDelete != next.pendingDelete
        || previous.pendingEdits != next.pendingEdits || previous.isEditable != next.isEditable
        || previous.editableColumns != next.editableColumns;
    return update;
}

} // namespace vantorel
