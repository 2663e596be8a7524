#pragma once

#include "LLMStepRequest.h"
#include "LLMStreamPart.h"
#include "SSEParser.h"
#include "core/ai/HostedCompletionClient.h"

#include <QList>
#include <memory>

namespace vantorel {

// Turns one provider's streamed events into stream parts, for one call.
class LLMStreamDecoder
{
public:
    virtual ~LLMStreamDecoder() = default;
    // Appends the parts the event stands for; a malformed event throws LLMError::decoding.
    virtual void decode(const SSEEvent &event, QList<LLMStreamPart> &parts) = 0;
    // The stream closed; true when the provider's end event had arrived (any parts still
    // owed are appended). False means the answer was cut short.
    virtual bool close(QList<LLMStreamPart> &parts) = 0;
};

// One provider's streaming interface: how a call is sent and how its answer reads.
class LLMWireFormat
{
public:
    virtual ~LLMWireFormat() = default;
    virtual QString providerName() const = 0;
    // The POST of one call (address, headers with the key, body).
    virtual HostedRequest request(const QString &modelID, const LLMStepRequest &step) const = 0;
    virtual std::unique_ptr<LLMStreamDecoder> decoder() const = 0;
};

// A JSON record of an event's data; a body that is not an object throws LLMError::decoding.
QJsonObject eventRecord(const SSEEvent &event);

} // namespace vantorel
