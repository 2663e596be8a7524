// Reads 200 MB of generated provider events, cut into random chunks, through SSEParser, and
// 200 MB of JSON lines through LineSplitter; beside each, a plain memchr line split of the same
// bytes in the same chunks. Prints MB/s and the ratio of each reader to its split.

#include "core/ai/llm/LineSplitter.h"
#include "core/ai/llm/SSEParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QRandomGenerator>

#include <cstdio>
#include <cstring>

using namespace vantorel;

namespace {

// The input is built whole in memory before any timing, so generating it never counts. compare()
// then cuts the buffer into chunks once and hands the same list to megabytesPerSecond twice, first
// with the reader and then with memchrSplit. One seeded generator is passed through every step, so
// the order of the calls in main decides the bytes and the cuts: adding a draw early on changes
// everything after it.
constexpr qsizetype kBytes = 200 * 1024 * 1024;

// Text deltas of the Messages format, of varied lengths, with a ping now and then.
QByteArray providerEvents(QRandomGenerator &random)
{
    QByteArray out;
    // The loop stops after the first record that reaches kBytes, so the text overshoots by less
    // than one record. The spare 4096 bytes hold that record without a reallocation.
    out.reserve(kBytes + 4096);
    const QByteArray words = "the quick brown fox jumps over the lazy dog and runs SELECT * FROM t ";
    for (qint64 i = 0; out.size() < kBytes; ++i) {
        if (i % 50 == 0) {
            out += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
            continue;
        }
        const qsizetype length = 8 + random.bounded(120);
        out += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
               "\"delta\":{\"type\":\"text_delta\",\"text\":\"";
        // length runs from 8 to 127 and words has 69 bytes, so the remainder falls between 0 and
        // 68: 100 gives 31 characters, and 69 gives an empty text.
        out += words.left(length % words.size());
        out += "\"}}\n\n";
    }
    return out;
}

QByteArray jsonLines(QRandomGenerator &random)
{
    QByteArray out;
    out.reserve(kBytes + 4096);
    for (qint64 i = 0; out.size() < kBytes; ++i) {
        out += "{\"type\":\"assistant\",\"message\":{\"id\":\"msg_" + QByteArray::number(i)
            + "\",\"content\":[{\"type\":\"text\",\"text\":\""
            + QByteArray(int(16 + random.bounded(200)), 'a') + "\"}]}}\n";
    }
    return out;
}

// The views borrow from bytes, which must outlive the list and stay unchanged while it is in use.
QList<QByteArrayView> randomChunks(const QByteArray &bytes, QRandomGenerator &random)
{
    QList<QByteArrayView> chunks;
    for (qsizetype at = 0; at < bytes.size();) {
        // The draw gives 1 to 16384 bytes, so no chunk is empty and the loop always advances; the
        // minimum trims the last one. Cuts ignore line ends, so a line or a blank-line separator
        // may be divided.
        const qsizetype size = std::min<qsizetype>(1 + random.bounded(16 * 1024), bytes.size() - at);
        chunks.append(QByteArrayView(bytes.constData() + at, size));
        at += size;
    }
    return chunks;
}

// The peer: lines found with memchr, a line split between chunks carried in a buffer.
qint64 memchrSplit(const QList<QByteArrayView> &chunks)
{
    qint64 lineBytes = 0;
    QByteArray carry;
    for (QByteArrayView chunk : chunks) {
        const char *cursor = chunk.data();
        const char *end = cursor + chunk.size();
        while (cursor < end) {
            const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', size_t(end - cursor)));
            if (!newline) {
                // Bytes after the last newline wait here for the next chunk. A last line without a
                // newline would not be counted, but both generators end each record with one.
                carry.append(cursor, end - cursor);
                break;
            }
            if (!carry.isEmpty()) {
                // Chunks "ab" and "c\nd\n" carry "ab", complete it to 3 bytes, then count "d" in
                // place: 4 in all, newlines left out.
                carry.append(cursor, newline - cursor);
                lineBytes += carry.size();
                carry.clear();
            } else {
                lineBytes += newline - cursor;
            }
            cursor = newline + 1;
        }
    }
    return lineBytes;
}

// Only event.data is added up, while memchrSplit counts whole lines, so the two byte totals
// printed for this case measure different things.
qint64 sseRead(const QList<QByteArrayView> &chunks)
{
    SSEParser parser;
    qint64 dataBytes = 0;
    auto onEvent = [&](const SSEEvent &event) { dataBytes += event.data.size(); };
    for (QByteArrayView chunk : chunks)
        parser.push(chunk, onEvent);
    parser.finish(onEvent);
    return dataBytes;
}

qint64 splitterRead(const QList<QByteArrayView> &chunks)
{
    LineSplitter splitter;
    qint64 lineBytes = 0;
    auto onLine = [&](QByteArrayView line) { lineBytes += line.size(); };
    for (QByteArrayView chunk : chunks)
        splitter.push(chunk, onLine);
    // finish takes the same callback after the last push, so a line it delivers is counted too.
    splitter.finish(onLine);
    return lineBytes;
}

template<typename Read>
double megabytesPerSecond(const QList<QByteArrayView> &chunks, qsizetype bytes, Read read,
                          qint64 *result)
{
    // The best of three runs, so a stray pause of the machine does not decide.
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        *result = read(chunks);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        best = std::max(best, double(bytes) / (1024.0 * 1024.0) / seconds);
    }
    return best;
}

void compare(const char *name, const QByteArray &bytes, QRandomGenerator &random,
             qint64 (*reader)(const QList<QByteArrayView> &))
{
    // Both sides get this one list, so neither is favoured by luckier cuts.
    const QList<QByteArrayView> chunks = randomChunks(bytes, random);
    qint64 readerResult = 0;
    qint64 splitResult = 0;
    const double readerSpeed = megabytesPerSecond(chunks, bytes.size(), reader, &readerResult);
    const double splitSpeed = megabytesPerSecond(chunks, bytes.size(), memchrSplit, &splitResult);
    std::printf("%-32s %8.1f MB/s   memchr split %8.1f MB/s   ratio %.2f   (%lld chunks, %lld/%lld bytes)\n",
                name, readerSpeed, splitSpeed, readerSpeed / splitSpeed,
                static_cast<long long>(chunks.size()), static_cast<long long>(readerResult),
                static_cast<long long>(splitResult));
}

} // namespace

int main()
{
    QRandomGenerator random(20261219);
    const QByteArray events = providerEvents(random);
    compare("SSEParser, provider events", events, random, sseRead);
    const QByteArray lines = jsonLines(random);
    compare("LineSplitter, JSON lines", lines, random, splitterRead);
    return 0;
}
