// Inline Markdown of one block: any text gives runs whose characters come from the text.
#include "FuzzInput.h"

#include "core/chat/InlineMarkdown.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    qsizetype shown = 0;
    for (const vantorel::InlineRun &run : vantorel::InlineMarkdown::parse(text)) {
        if (run.text.isEmpty())
            std::abort();
        shown += run.text.size();
    }
    // Markup only ever takes characters away; a code span's padding and an autolink's
    // "mailto:" live in the address, not the text.
    if (shown > text.size())
        std::abort();
    return 0;
}
