#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace vantorel {

// One tool call shown in the transcript, from its start until it finished or failed.
struct ToolActivity
{
    QUuid id = QUuid::createUuid();
    // The backend's call identifier; the end events find the activity by it.
    QString callID;
    QString name;
    bool done = false;
    // Set for a failed call only.
    std::optional<QString> failure;

    friend bool operator==(const ToolActivity &, const ToolActivity &) = default;
};

} // namespace vantorel
