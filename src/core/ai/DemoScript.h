#pragma once

#include "core/database/CellText.h"
#include "core/database/DatabaseEngine.h"
#include "core/database/QueryColumn.h"

#include <QList>
#include <QString>

namespace vantorel {

// One canned answer of the demonstration shown before any provider is set up: the prose
// before the card, the card's statement with the result it pretends to have, and the prose
// after it. Cells are display texts.
struct DemoScript
{
    QString intro;
    // Lines joined by a line feed, none at the end.
    QString sql;
    QString closing;
    QList<QueryColumn> columns;
    QList<Row> rows;
    qint64 durationMS = 0;

    // The three scripts, made once per engine; never empty. Their statements are written in
    // the engine's own SQL and their columns carry its type names, so an example shown on a
    // connection is one that could run there.
    static const QList<DemoScript> &all(DatabaseEngine engine = DatabaseEngine::postgres);
};

} // namespace vantorel
