#pragma once

#include <QtGlobal>

namespace vantorel {

// The progress of a run of more than one statement, as the result panel shows it: how many
// statements finished, of how many, and the sum of the durations the driver measured for them
// (not the elapsed time of the batch). SQLTab::BatchInfo.
struct SQLTabBatchInfo
{
    qint64 completed = 0;
    qint64 total = 0;
    qint64 totalMS = 0;

    bool operator==(const SQLTabBatchInfo &) const = default;
};

} // namespace vantorel
