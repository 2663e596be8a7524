#pragma once

#include "ProseSegment.h"
#include "ToolActivity.h"

#include <QUuid>
#include <memory>
#include <variant>

namespace vantorel {

// One entry of an assistant message's body, in display order: prose or a tool row. Its
// identity is its payload's.
struct ChatSegment
{
    std::variant<std::shared_ptr<ProseSegment>, ToolActivity> value;

    static ChatSegment prose(std::shared_ptr<ProseSegment> segment) { return {std::move(segment)}; }
    static ChatSegment tool(ToolActivity activity) { return {std::move(activity)}; }

    QUuid id() const;
    // The prose segment, else null.
    ProseSegment *proseSegment() const;
    // The tool row, else null.
    const ToolActivity *toolActivity() const;
    ToolActivity *toolActivity();
};

} // namespace vantorel
