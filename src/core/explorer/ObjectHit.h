#pragma once

#include "SchemaObject.h"
#include "core/editor/TextRange.h"

#include <QList>

namespace vantorel {

// One search result: the object and the runs of its name to draw in bold, in UTF-16 units of
// the name, ascending and apart. It carries no score; the search ranks and then forgets it.
struct ObjectHit
{
    SchemaObject object;
    QList<TextRange> ranges;

    QString id() const { return object.id(); }

    friend bool operator==(const ObjectHit &, const ObjectHit &) = default;
};

} // namespace vantorel
