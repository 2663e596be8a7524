#pragma once

#include "StreamLimitError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

namespace vantorel {

// Cuts a byte stream into lines as the chunks arrive. A line ends with LF or CR LF; the line
// end is not part of the line. Chunks may split anywhere (inside a line end or a UTF-8
// sequence): only whole lines are handed on, as bytes. A line longer than the limit throws
// StreamLimitError, so a peer that never ends its line cannot grow memory.
class LineSplitter
{
public:
    explicit LineSplitter(qsizetype maxLineBytes = 1024 * 1024) : m_maxLineBytes(maxLineBytes) { }

    // Calls onLine(QByteArrayView) for every line the bytes complete. The view is valid only
    // during the call.
    template<typename OnLine>
    void push(QByteArrayView bytes, OnLine &&onLine)
    {
        const char *begin = bytes.data();
        const char *end = begin + bytes.size();
        const char *cursor = begin;
        if (!m_pending.isEmpty()) {
            const char *lineEnd = findLineEnd(cursor, end);
            if (!lineEnd) {
                keep(cursor, end);
                return;
            }
            m_pending.append(cursor, lineEnd - cursor);
            cursor = lineEnd + 1;
            handOn(QByteArrayView(m_pending), onLine);
            m_pending.clear();
        }
        while (cursor < end) {
            const char *lineEnd = findLineEnd(cursor, end);
            if (!lineEnd) {
                keep(cursor, end);
                return;
            }
            handOn(QByteArrayView(cursor, lineEnd - cursor), onLine);
            cursor = lineEnd + 1;
        }
    }

    // The stream ended: a last line without its line end is handed on.
    template<typename OnLine>
    void finish(OnLine &&onLine)
    {
        if (m_pending.isEmpty())
            return;
        const QByteArray last = std::exchange(m_pending, QByteArray());
        handOn(QByteArrayView(last), onLine);
    }

    // Bytes of an unfinished line held until its end arrives.
    qsizetype pendingBytes() const { return m_pending.size(); }
    qsizetype maxLineBytes() const { return m_maxLineBytes; }

private:
    static const char *findLineEnd(const char *from, const char *end)
    {
        return static_cast<const char *>(std::memchr(from, '\n', size_t(end - from)));
    }

    template<typename OnLine>
    void handOn(QByteArrayView line, OnLine &onLine)
    {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > m_maxLineBytes)
            tooLong();
        onLine(line);
    }

    void keep(const char *from, const char *end)
    {
        // One byte of slack for the CR of a CR LF split between chunks.
        if (m_pending.size() + (end - from) > m_maxLineBytes + 1)
            tooLong();
        m_pending.append(from, end - from);
    }

    [[noreturn]] void tooLong() const;

    qsizetype m_maxLineBytes;
    QByteArray m_pending;
};

} // namespace vantorel
