#pragma once

#include "LLMStreamLimits.h"
#include "LLMWireFormat.h"
#include "LanguageModel.h"

#include <memory>

namespace vantorel {

// A model reached over HTTP in one provider's streaming format. Each call is one POST whose
// event stream is read as the consumer asks for parts, at most readBufferBytes ahead.
// Statuses are judged as the one-shot clients judge them; 429, 5xx and "overloaded" answers
// are tried again before any part was read.
class StreamingLanguageModel : public LanguageModel
{
public:
    StreamingLanguageModel(std::shared_ptr<const LLMWireFormat> format, QString modelID,
                           LLMStreamLimits limits = {});

    QString providerName() const override;
    QString modelID() const override { return m_modelID; }
    std::unique_ptr<LLMStepStream> stream(LLMStepRequest request,
                                          CancellationToken token) const override;

    const LLMReadStats &readStats() const { return *m_stats; }

private:
    std::shared_ptr<const LLMWireFormat> m_format;
    QString m_modelID;
    LLMStreamLimits m_limits;
    std::shared_ptr<LLMReadStats> m_stats;
};

} // namespace vantorel
