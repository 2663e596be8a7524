#pragma once

#include "core/database/ColumnInfo.h"

#include <QList>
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

// A column read back after a write: its name, and its canonical type where the caller knows
// it, so a binary value comes back spelt as the page showing it spells it.
struct ReadBackColumn
{
    ReadBackColumn(QString columnName) : name(std::move(columnName)) { }
    ReadBackColumn(const ColumnInfo &column) : name(column.name), typeName(column.typeName) { }

    QString name;
    QString typeName;
};
using ReadBackColumns = QList<ReadBackColumn>;

} // namespace vantorel
