#include "SQLLineHighlighter.h"

#include "SQLHighlighter.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

namespace vantorel {

namespace {

using Base = QsciScintillaBase;

// The UTF-8 bytes of one UTF-16 unit of decoded text; a surrogate pair's four count at its
// first unit.
long utf8Bytes(char16_t unit)
{
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (QChar::isHighSurrogate(unit))
        return 4;
    return QChar::isLowSurrogate(unit) ? 0 : 3;
}

} // namespace

SQLLineHighlighter::SQLLineHighlighter(QsciScintillaBase &editor, qsizetype sliceBytes)
    : m_editor(editor), m_sliceBytes(std::max<qsizetype>(1, sliceBytes))
{
    // Styling is ours alone. Scintilla's empty lexer would style the last byte it is asked
    // for (during an edit, before we are told of it); for the container it only asks.
    send(Base::SCI_SETLEXER, Base::SCLEX_CONTAINER);
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    QObject::connect(&m_slices, &QTimer::timeout, &m_slices,
                     [this] { work(m_pendingLine, m_sliceBytes); });
    QObject::connect(&m_editor, &QsciScintillaBase::SCN_STYLENEEDED, &m_slices,
                     [this](int position) { styleNeeded(position); });
}

long SQLLineHighlighter::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return m_editor.SendScintilla(message, wParam, lParam);
}

void SQLLineHighlighter::restyleAll()
{
    m_lineStates.assign(size_t(send(Base::SCI_GETLINECOUNT)), SQLLexState {});
    m_pendingLine = -1;
    m_pendingThrough = -1;
    restyleFrom(0, long(m_lineStates.size()) - 1);
}

void SQLLineHighlighter::finish()
{
    if (isPending())
        work(m_pendingLine, kWhole);
}

void SQLLineHighlighter::textChanged(long position, long linesAdded)
{
    const long lines = send(Base::SCI_GETLINECOUNT);
    if (long(m_lineStates.size()) + linesAdded != lines) {
        restyleAll();
        return;
    }
    const long line = send(Base::SCI_LINEFROMPOSITION, position);
    const auto after = m_lineStates.begin() + line + 1;
    if (linesAdded > 0)
        m_lineStates.insert(after, size_t(linesAdded), SQLLexState {});
    else if (linesAdded < 0)
        m_lineStates.erase(after, after - linesAdded);
    // Waiting lines after the edit move with their text; one the edit removed waits at its
    // line.
    const auto moved = [&](long waiting) {
        return waiting > line ? std::max(line, waiting + linesAdded) : waiting;
    };
    if (isPending()) {
        m_pendingLine = moved(m_pendingLine);
        m_pendingThrough = moved(m_pendingThrough);
    }
    // An edit at a line's start may change how the line before it ends (a CR LF cut to a
    // lone CR goes on with the comment it was in).
    const bool atLineStart = line > 0 && position == send(Base::SCI_POSITIONFROMLINE, line);
    restyleFrom(atLineStart ? line - 1 : line, line + std::max(linesAdded, 0L));
}

void SQLLineHighlighter::restyleFrom(long line, long lastTouched)
{
    if (isPending()) {
        m_pendingLine = std::min(m_pendingLine, line);
        m_pendingThrough = std::max(m_pendingThrough, lastTouched);
    } else {
        m_pendingLine = line;
        m_pendingThrough = lastTouched;
    }
    work(m_pendingLine, m_sliceBytes);
}

void SQLLineHighlighter::work(long line, qsizetype budget)
{
    if (!isPending())
        return;
    const long lines = long(m_lineStates.size());
    const long first = m_pendingLine;
    const long start = send(Base::SCI_POSITIONFROMLINE, first);
    m_styles.clear();
    SQLLexState state = m_lineStates[size_t(first)];
    bool done = false;
    long current = first;
    for (;; ++current) {
        state = styleLine(current, state);
        if (current + 1 >= lines) {
            done = true;
            break;
        }
        SQLLexState &kept = m_lineStates[size_t(current + 1)];
        if (current >= m_pendingThrough && kept == state) {
            done = true;
            break;
        }
        kept = state;
        if (current >= line && m_styles.size() >= budget)
            break;
    }
    if (!m_styles.isEmpty()) {
        send(Base::SCI_STARTSTYLING, start);
        m_editor.SendScintilla(Base::SCI_SETSTYLINGEX, (unsigned long)m_styles.size(),
                               m_styles.constData());
    }
    if (done) {
        m_pendingLine = -1;
        m_pendingThrough = -1;
        m_slices.stop();
        // All is styled: Scintilla's empty lexer must not restyle what lies after behind us.
        send(Base::SCI_STARTSTYLING, send(Base::SCI_GETLENGTH));
        return;
    }
    // The rest waits for the next slice; Scintilla asks for what it paints before then.
    m_pendingLine = current + 1;
    send(Base::SCI_STARTSTYLING, send(Base::SCI_POSITIONFROMLINE, m_pendingLine));
    m_slices.start();
}

void SQLLineHighlighter::styleNeeded(long position)
{
    if (!isPending()) {
        send(Base::SCI_STARTSTYLING, send(Base::SCI_GETLENGTH));
        return;
    }
    const long styledTo = send(Base::SCI_POSITIONFROMLINE, m_pendingLine);
    // Far beyond the coloured lines, the text before it would all be coloured for one paint:
    // the slices get there soon, and until then the lines keep the colours they had.
    const qsizetype reach
        = m_sliceBytes > kWhole / kPaintReachSlices ? kWhole : m_sliceBytes * kPaintReachSlices;
    if (position <= styledTo || position - styledTo > reach) {
        send(Base::SCI_STARTSTYLING, styledTo);
        return;
    }
    work(send(Base::SCI_LINEFROMPOSITION, position), m_sliceBytes);
}

SQLLexState SQLLineHighlighter::styleLine(long line, const SQLLexState &from)
{
    const long start = send(Base::SCI_POSITIONFROMLINE, line);
    const long length = send(Base::SCI_POSITIONFROMLINE, line + 1) - start;
    const auto *bytes
        = reinterpret_cast<const char *>(send(Base::SCI_GETRANGEPOINTER, start, length));
    const QString text = QString::fromUtf8(bytes, length);
    const SQLLexState next = tokenizeSQLLine(text, from, m_rules, m_tokens);
    styleTokens(text, start, length);
    return next;
}

void SQLLineHighlighter::styleTokens(const QString &text, long lineStart, long length)
{
    const qsizetype base = m_styles.size();
    m_styles.append(qsizetype(length), char(SQLHighlighter::plainStyle));
    // Text that decoded cleanly counts its own bytes; bytes that are not UTF-8 are counted the
    // way Scintilla counts them.
    const bool clean = !text.contains(QChar::ReplacementCharacter);
    qsizetype unit = 0;
    long byte = 0;
    const auto byteAt = [&](qsizetype target) {
        if (clean) {
            while (unit < target)
                byte += utf8Bytes(text[unit++].unicode());
        } else if (target > unit) {
            byte = send(Base::SCI_POSITIONRELATIVECODEUNITS, lineStart + byte, long(target - unit))
                - lineStart;
            unit = target;
        }
        return std::clamp(byte, 0L, length);
    };
    char *styles = m_styles.data() + base;
    for (const SQLToken &token : std::as_const(m_tokens)) {
        const long from = byteAt(token.range.location);
        const long to = byteAt(token.range.end());
        std::fill(styles + from, styles + std::max(from, to),
                  char(SQLHighlighter::styleFor(token.kind)));
    }
}

} // namespace vantorel
