// The prose view's reading of an answer's text: its blocks, then the inline runs of each.
#include "FuzzInput.h"

#include "core/chat/InlineMarkdown.h"
#include "core/chat/MarkdownBlocks.h"

#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace vantorel;
    for (const MarkdownBlocks::Block &block : MarkdownBlocks::parse(fuzzText(data, size))) {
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
