#pragma once

#include "core/chat/MarkdownBlocks.h"

#include <QTextBrowser>
#include <QUrl>
#include <functional>

namespace vantorel {

// Opens an address the user clicked; the desktop's handler unless a host or test sets another.
using LinkOpener = std::function<void(const QUrl &)>;
LinkOpener desktopLinkOpener();

// Consecutive prose blocks (never tables) in one selectable text, as tall as its text at the
// width it is given. Links open through the opener only when clicked, and only http, https
// and mailto addresses; nothing is ever loaded from the network or the disk.
class ProseTextView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ProseTextView(LinkOpener openLink, QWidget *parent = nullptr);

    // Rewrites the paragraphs from the first block that differs; those before it keep their
    // layout, so text streaming onto the last block lays out that block alone.
    void setBlocks(const QList<MarkdownBlocks::Block> &blocks);
    const QList<MarkdownBlocks::Block> &blocks() const { return m_blocks; }

    QVariant loadResource(int type, const QUrl &name) override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void writeFrom(qsizetype first);
    void fitHeight();
    void linkClicked(const QUrl &url) const;

    LinkOpener m_openLink;
    QList<MarkdownBlocks::Block> m_blocks;
};

} // namespace vantorel
