#pragma once

#include "core/database/ColumnInfo.h"

#include <QString>
#include <optional>

namespace vantorel {

// One column's new value (absent: NULL; possibly the server-time sentinel) and the value it
// held when editing began. Inserts read only column and value.
struct RowFieldEdit
{
    ColumnInfo column;
    std::optional<QString> value;
    std::optional<QString> original;

    // The value differs from the original (absent and present differ), compared in NFC.
    bool isChange() const;
    // The whole column, and the texts in NFC.
    bool operator==(const RowFieldEdit &other) const;
};

} // namespace vantorel
