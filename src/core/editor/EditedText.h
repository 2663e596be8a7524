#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace vantorel {

// A text that follows an editor's changes one at a time and is handed out whole after each,
// as a shared copy that its holders keep. A change to a text someone still holds would copy
// all of it, a fresh allocation as long as the text: for a long script that is most of a
// frame on every key. So the text handed out before the last one is kept as a spare, which its
// holders have let go of by the next change: the spare is brought up to date in place and
// becomes the text. Only when a holder keeps old versions is the text copied. A long text
// costs two buffers.
class EditedText
{
public:
    EditedText() = default;
    explicit EditedText(QString text) : m_text(std::move(text)) { }

    const QString &text() const { return m_text; }
    // The whole text set anew; the spare goes.
    void assign(QString text);
    // Replaces `removed` units at `at` by `inserted`; `at` and `removed` lie within the text.
    void replace(qsizetype at, qsizetype removed, const QString &inserted);

private:
    struct Change
    {
        qsizetype at = 0;
        qsizetype removed = 0;
        QString inserted;
    };
    // Changes the spare lacks beyond this many are not worth following: it goes.
    static constexpr qsizetype kMaxLag = 16;
    // Longer insertions are not kept for the spare: it is copied afresh instead.
    static constexpr qsizetype kMaxFollowedInsertion = 64 * 1024;
    static constexpr qsizetype kTypingRoom = 64 * 1024;

    bool hasSpare() const { return !m_spare.isNull(); }
    void dropSpare();
    void prepareSpare();
    void appendLag(const Change &change);

    QString m_text;
    // An earlier version of the text, and the changes that make it the text, merged where
    // they touch one another (keys typed at one place make one).
    QString m_spare;
    QList<Change> m_lag;
};

} // namespace vantorel
