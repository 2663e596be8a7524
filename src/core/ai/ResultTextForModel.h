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

// A failure's text as a model that may not read results gets it: every value the server
// quoted ('…', "…", “…”, `…`, and the "(…)" after "=" or "contains" in a detail) is replaced
// by "…", unless the statement itself holds it (a name or a literal the model wrote). The
// user sees the whole text.
QString failureTextForModel(const QString &error, const QString &sql);

} // namespace vantorel
