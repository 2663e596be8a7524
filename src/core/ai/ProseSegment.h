#pragma once

#include "ChatBlock.h"
#include "ChatBlockParser.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace vantorel {

// One stretch of assistant prose between tool calls. Its text grows while the answer streams;
// its blocks stay absent until the turn ends and the prose is parsed once, from what was read
// of it while it grew. Main thread only.
// text notifies only on change; every assignment of blocks notifies.
class ProseSegment : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit ProseSegment(QString text = QString(), QObject *parent = nullptr);

    static std::shared_ptr<ProseSegment> make(QString text = QString());

    QUuid id() const { return m_id; }

    // The segment is the one owner of its growing text: readers copy what they need and never
    // keep a share of it, or every piece appended would copy the whole text again.
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // Streaming adds to the end; an empty piece changes nothing.
    void appendText(const QString &piece);
    // Counts the times the text was replaced rather than grown: a reader that took the text
    // at the same count may take only what came after what it has.
    int rewrites() const { return m_rewrites; }

    const std::optional<QList<ChatBlock>> &blocks() const { return m_blocks; }
    void setBlocks(std::optional<QList<ChatBlock>> blocks);
    // Sets the blocks of the text as parseChatBlocks reads it: what was read as the text grew
    // is not read again.
    void parseBlocks();

Q_SIGNALS:
    void textChanged();
    void blocksChanged();

private:
    QUuid m_id = QUuid::createUuid();
    QString m_text;
    int m_rewrites = 0;
    std::optional<QList<ChatBlock>> m_blocks;
    GrowingChatBlocks m_growing;
};

} // namespace vantorel
