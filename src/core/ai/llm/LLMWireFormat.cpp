/*
 * Parses an event's data, recasting a wire decoding error as the LLMError callers expect.
 */
#include "LLMWireFormat.h"

#include "core/ai/LLMError.h"

namespace vantorel {

QJsonObject eventRecord(const SSEEvent &event)
{
    try {
        return wire::parseObject(event.data);
    } catch (const WireDecodingError &error) {
        throw LLMError::decoding(error.description());
    }
}

} // namespace vantorel
