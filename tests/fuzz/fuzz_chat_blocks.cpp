// An answer split into text, SQL and chart blocks, and a chart fence's JSON read leniently.
// Read in pieces as it streams, the answer ends in the blocks its whole text gives.
#include "FuzzInput.h"

#include "core/ai/ChatBlockParser.h"

#include <cstdlib>

namespace {

bool sameBlock(const vantorel::ChatBlock &a, const vantorel::ChatBlock &b)
{
    using vantorel::ChatBlock;
    if (a.value.index() != b.value.index())
        return false;
    if (const auto *text = std::get_if<ChatBlock::Text>(&a.value))
        return text->text == std::get<ChatBlock::Text>(b.value).text;
    if (const auto *chart = std::get_if<ChatBlock::Chart>(&a.value))
        return chart->spec == std::get<ChatBlock::Chart>(b.value).spec;
    return a.proposal()->sql() == b.proposal()->sql();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QList<vantorel::ChatBlock> whole = vantorel::parseChatBlocks(text);
    vantorel::parseLenientChartSpec(text);
    // The pieces' length from the input itself, so that the fuzzer moves the cuts too.
    const qsizetype piece = size > 0 ? 1 + data[0] % 48 : 1;
    vantorel::GrowingChatBlocks growing;
    for (qsizetype at = piece; at < text.size(); at += piece)
        growing.read(QStringView(text).first(at));
    const QList<vantorel::ChatBlock> grown = growing.finish(text);
    if (!std::equal(whole.cbegin(), whole.cend(), grown.cbegin(), grown.cend(), sameBlock))
        std::abort();
    return 0;
}
