// An answer split into text, SQL and chart blocks, and a chart fence's JSON read leniently.
#include "FuzzInput.h"

#include "core/ai/ChatBlockParser.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    vantorel::parseChatBlocks(text);
    vantorel::parseLenientChartSpec(text);
    return 0;
}
