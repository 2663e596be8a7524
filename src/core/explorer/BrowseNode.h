#pragma once

#include "BrowseNodeID.h"
#include "SchemaObject.h"

#include <QString>
#include <optional>

namespace vantorel {

// One visible row of the browse tree, as the tree view draws it.
struct BrowseNode
{
    BrowseNodeID id;
    // 0 for top-level rows, 1 for their children, 2 for objects inside a kind group.
    int depth = 0;
    QString label;
    // A symbol name; the view maps each name to one image.
    QString icon;
    // True: the icon takes the accent tint; false: the secondary style.
    bool tint = false;
    std::optional<int> count;
    // Shown at the row's end when there is no count.
    std::optional<QString> trailing;
    bool expandable = false;
    // Absent for schema and group rows.
    std::optional<SchemaObject> object;

    friend bool operator==(const BrowseNode &, const BrowseNode &) = default;
};

} // namespace vantorel
