#include "EditedText.h"

#include <algorithm>
#include <utility>

namespace vantorel {

void EditedText::assign(QString text)
{
    m_text = std::move(text);
    if (m_text.size() > kMaxFollowedInsertion)
        prepareSpare();
    else
        dropSpare();
}

void EditedText::replace(qsizetype at, qsizetype removed, const QString &inserted)
{
    at = std::clamp<qsizetype>(at, 0, m_text.size());
    removed = std::clamp<qsizetype>(removed, 0, m_text.size() - at);
    if (inserted.size() > kMaxFollowedInsertion) {
        m_text.replace(at, removed, inserted);
        prepareSpare();
        return;
    }
    const Change change {at, removed, inserted};
    if (m_text.isDetached()) {
        // Nobody else holds the text: it changes in place, and the spare falls one more behind.
        m_text.replace(at, removed, inserted);
        if (hasSpare())
            appendLag(change);
        return;
    }
    if (hasSpare() && m_spare.isDetached()) {
        appendLag(change);
        for (const Change &missing : std::as_const(m_lag))
            m_spare.replace(missing.at, missing.removed, missing.inserted);
        std::swap(m_text, m_spare);
        m_lag = {change};
        return;
    }
    QString previous = m_text;
    m_text.replace(at, removed, inserted); // a copy: the previous text is held elsewhere
    m_spare = std::move(previous);
    m_lag = {change};
}

void EditedText::prepareSpare()
{
    // A long text comes in at once (a paste, a text set) and takes a while anyway: the spare is
    // made now, both with room for typing, so that no key after it copies or grows the text.
    m_text.reserve(m_text.size() + kTypingRoom);
    m_spare = QString();
    m_spare.reserve(m_text.capacity());
    m_spare.append(m_text);
    m_lag.clear();
}

void EditedText::dropSpare()
{
    m_spare = QString();
    m_lag.clear();
}

void EditedText::appendLag(const Change &change)
{
    if (m_lag.isEmpty()) {
        m_lag.append(change);
        return;
    }
    // The last change's inserted units and the range this one replaces, both in the text
    // between the two: where they meet or overlap the two are one replacement.
    Change &last = m_lag.last();
    const qsizetype lastStart = last.at;
    const qsizetype lastEnd = last.at + last.inserted.size();
    const qsizetype start = change.at;
    const qsizetype end = change.at + change.removed;
    if (start <= lastEnd && end >= lastStart) {
        last.inserted = last.inserted.left(std::max<qsizetype>(0, start - lastStart))
            + change.inserted + last.inserted.mid(std::min(last.inserted.size(), end - lastStart));
        last.removed
            += std::max<qsizetype>(0, lastStart - start) + std::max<qsizetype>(0, end - lastEnd);
        last.at = std::min(lastStart, start);
        return;
    }
    if (m_lag.size() >= kMaxLag) {
        dropSpare();
        return;
    }
    m_lag.append(change);
}

} // namespace vantorel
