#pragma once

#include "core/database/ColumnInfo.h"

#include <QString>
#include <optional>

namespace vantorel {

// One primary-key column of a row and its value as text; absent is SQL NULL.
struct PKValue
{
    ColumnInfo column;
    std::optional<QString> value;

    // The whole column, and the values in NFC.
    bool operator==(const PKValue &other) const;
};

size_t qHash(const PKValue &value, size_t seed = 0) noexcept;

} // namespace vantorel
