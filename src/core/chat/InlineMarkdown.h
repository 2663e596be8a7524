#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace vantorel {

// One stretch of a block's text with the inline styles it is drawn with.
struct InlineRun
{
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    bool code = false;
    // The fully encoded address the run opens on a click; empty when it is no link.
    QString link;

    friend bool operator==(const InlineRun &, const InlineRun &) = default;
};

// Inline Markdown of one prose block read into styled runs: code spans, "*" and "_" emphasis
// and strong emphasis, "~~" strikethrough, links, autolinks and backslash escapes. Nothing
// else is read: tags, entities and raw HTML stay as written, an image shows its alt text, and
// a link whose target cannot be opened safely shows its text only. Never fails.
namespace InlineMarkdown {

QList<InlineRun> parse(const QString &text);

// The address a link may open: http and https with a host, and mailto; nothing for any other
// scheme, a relative target or a malformed one.
std::optional<QUrl> openableLink(const QString &target);

} // namespace InlineMarkdown

} // namespace vantorel
