#pragma once

#include "LineSplitter.h"

#include <QByteArray>
#include <QByteArrayView>

namespace vantorel {

// One dispatched server-sent event. The type is empty when the event named none.
struct SSEEvent
{
    QByteArray event;
    QByteArray data;

    bool operator==(const SSEEvent &other) const = default;
};

// Reads the server-sent events format on a LineSplitter: "event" and "data" fields (data lines
// joined with LF), comment lines, one leading byte order mark, dispatch on a blank line. Other
// fields ("id", "retry") are read and dropped. An event whose fields grow past the limit
// throws StreamLimitError.
class SSEParser
{
public:
    explicit SSEParser(qsizetype maxEventBytes = 8 * 1024 * 1024)
        : m_lines(maxEventBytes), m_maxEventBytes(maxEventBytes)
    { }

    // Calls onEvent(const SSEEvent &) for every event the bytes complete.
    template<typename OnEvent>
    void push(QByteArrayView bytes, OnEvent &&onEvent)
    {
        m_lines.push(bytes, [&](QByteArrayView line) { readLine(line, onEvent); });
    }

    // The stream ended. A last event that lacks only its blank line is still dispatched:
    // several servers close right after the data line of their final event.
    template<typename OnEvent>
    void finish(OnEvent &&onEvent)
    {
        m_lines.finish([&](QByteArrayView line) { readLine(line, onEvent); });
        if (m_hasData)
            dispatch(onEvent);
    }

    // Bytes held for events and lines not yet complete.
    qsizetype bufferedBytes() const
    {
        return m_lines.pendingBytes() + m_current.event.size() + m_current.data.size();
    }

private:
    template<typename OnEvent>
    void readLine(QByteArrayView line, OnEvent &onEvent)
    {
        if (m_atStart) {
            m_atStart = false;
            if (line.startsWith("\xEF\xBB\xBF"))
                line = line.sliced(3);
        }
        if (line.isEmpty()) {
            if (m_hasData)
                dispatch(onEvent);
            else
                m_current.event.resize(0);
            return;
        }
        if (line.front() == ':')
            return;
        // Most lines are data and event lines: read those without the general field split.
        if (line.startsWith("data:")) {
            appendData(line.sliced(5));
            return;
        }
        if (line.startsWith("event:")) {
            setType(line.sliced(6));
            return;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArrayView field = colon < 0 ? line : line.first(colon);
        const QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
        if (field == "data") {
            appendData(value);
        } else if (field == "event") {
            setType(value);
        }
    }

    void setType(QByteArrayView value)
    {
        // Reuses the buffer: most events name their type.
        m_current.event.resize(0);
        m_current.event.append(value.startsWith(' ') ? value.sliced(1) : value);
        if (m_current.data.size() + m_current.event.size() > m_maxEventBytes)
            tooLarge();
    }

    void appendData(QByteArrayView value)
    {
        if (value.startsWith(' '))
            value = value.sliced(1);
        if (m_hasData)
            m_current.data.append('\n');
        m_current.data.append(value);
        m_hasData = true;
        if (m_current.data.size() + m_current.event.size() > m_maxEventBytes)
            tooLarge();
    }

    template<typename OnEvent>
    void dispatch(OnEvent &onEvent)
    {
        onEvent(std::as_const(m_current));
        // Kept allocated: most events are about the same size.
        m_current.event.resize(0);
        m_current.data.resize(0);
        m_hasData = false;
    }

    [[noreturn]] void tooLarge() const;

    LineSplitter m_lines;
    qsizetype m_maxEventBytes;
    SSEEvent m_current;
    bool m_hasData = false;
    bool m_atStart = true;
};

} // namespace vantorel
