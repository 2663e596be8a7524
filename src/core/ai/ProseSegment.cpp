/*
 * Keeps a prose text and its incremental block reader in step: appended pieces feed the reader,
 * and parseBlocks() finishes from what it has read.
 */
#include "ProseSegment.h"

namespace vantorel {

ProseSegment::ProseSegment(QString text, QObject *parent) : QObject(parent), m_text(std::move(text))
{ }

std::shared_ptr<ProseSegment> ProseSegment::make(QString text)
{
    return std::make_shared<ProseSegment>(std::move(text));
}

void ProseSegment::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    ++m_rewrites;
    // The reader's progress belongs to the replaced text, so the next append or parse must start
    // afresh.
    m_growing = {};
    Q_EMIT textChanged();
}

void ProseSegment::appendText(const QString &piece)
{
    if (piece.isEmpty())
        return;
    m_text += piece;
    m_growing.read(m_text);
    Q_EMIT textChanged();
}

void ProseSegment::parseBlocks()
{
    setBlocks(m_growing.finish(m_text));
}

void ProseSegment::setBlocks(std::optional<QList<ChatBlock>> blocks)
{
    m_blocks = std::move(blocks);
    Q_EMIT blocksChanged();
}

} // namespace vantorel
