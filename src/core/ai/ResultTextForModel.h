#pragma once

#include "core/database/QueryResult.h"

#include <QString>

namespace vantorel {

// Bounds of the plain-text form of a result, in user-perceived characters.
struct ModelResultLimits
{
    qint64 maxRows = 50;
    qsizetype maxColumns = 40;
    qsizetype maxCellCharacters = 300;
    qsizetype maxTextCharacters = 12000;
};

// The statement and the leading rows of its result as the text a model reads, with a footer
// saying how much was left out and why. Reads at most maxRows rows, so a spilled result is
// never read whole.
QString resultTextForModel(const QString &sql, const QueryResult &result,
                           const ModelResultLimits &limits = {});

} // namespace vantorel
