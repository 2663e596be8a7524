#pragma once

#include "TextRange.h"

#include <QHashFunctions>
#include <QString>

namespace vantorel {

// A finding of an editor lint over a stretch of the text, with the text that fixes it.
struct SQLDiagnostic
{
    enum class Severity { info, warning, error };

    TextRange range;
    Severity severity = Severity::warning;
    QString message;
    // Replaces range when the fix is applied.
    QString fix;
    QString fixLabel;

    friend bool operator==(const SQLDiagnostic &, const SQLDiagnostic &) = default;
};

inline size_t qHash(const SQLDiagnostic &d, size_t seed = 0) noexcept
{
    return qHashMulti(seed, d.range.location, d.range.length, int(d.severity), d.message, d.fix,
                      d.fixLabel);
}

} // namespace vantorel
