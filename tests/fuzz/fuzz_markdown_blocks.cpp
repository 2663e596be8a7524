// The prose view's reading of an answer's text: its blocks, then the inline runs of each; and
// the same text read as it streams in, which must end with the blocks of one whole read.
#include "FuzzInput.h"

#include "core/chat/InlineMarkdown.h"
#include "core/chat/MarkdownBlocks.h"

#include <cstdlib>
#include <variant>

namespace {

// Grown in three pieces, cut where the input's first byte says, so a cut falls anywhere.
void readAsItStreams(const QString &text, const QList<vantorel::MarkdownBlocks::Block> &whole,
                     uint8_t cut)
{
    vantorel::MarkdownBlocks::GrowingParse growing;
    const qsizetype first = text.size() * cut / 255;
    growing.parse(text.first(first));
    growing.parse(text.first(first + (text.size() - first) / 2));
    if (growing.parse(text) != whole)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace vantorel;
    const QString text = fuzzText(data, size);
    const QList<MarkdownBlocks::Block> blocks = MarkdownBlocks::parse(text);
    readAsItStreams(text, blocks, size > 0 ? data[0] : 0);
    for (const MarkdownBlocks::Block &block : blocks) {
        std::visit(
            [](const auto &b) {
                if constexpr (std::is_same_v<std::decay_t<decltype(b)>, MarkdownBlocks::Table>) {
                    for (const QString &cell : b.header)
                        InlineMarkdown::parse(cell);
                } else {
                    InlineMarkdown::parse(b.text);
                }
            },
            block);
    }
    return 0;
}
