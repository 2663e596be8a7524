/*
 * Reads the variant by type: an accessor answers null when the segment holds the other kind, and
 * the identity comes from whichever payload is there.
 */
#include "ChatSegment.h"

namespace vantorel {

QUuid ChatSegment::id() const
{
    if (const auto *activity = toolActivity())
        return activity->id;
    // Not a tool row, so it must be prose, with a non-null pointer.
    return proseSegment()->id();
}

ProseSegment *ChatSegment::proseSegment() const
{
    const auto *segment = std::get_if<std::shared_ptr<ProseSegment>>(&value);
    return segment ? segment->get() : nullptr;
}

const ToolActivity *ChatSegment::toolActivity() const
{
    return std::get_if<ToolActivity>(&value);
}

ToolActivity *ChatSegment::toolActivity()
{
    return std::get_if<ToolActivity>(&value);
}

} // namespace vantorel
