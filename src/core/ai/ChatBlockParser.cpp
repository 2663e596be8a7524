#include "ChatBlockParser.h"

#include "core/platform/BlankText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

namespace vantorel {

namespace {

const QString kFence = QStringLiteral("```");

// A chart fence is "```chart", white space, then a JSON object up to the first "}" that white
// space and "```" follow. The closing places are found once, in one scan, so text with many
// openings and no close costs no more than text with one.
struct FenceEnd
{
    // The closing brace, and just past the backticks.
    qsizetype brace = 0;
    qsizetype end = 0;
};

QList<FenceEnd> chartFenceEnds(QStringView text)
{
    QList<FenceEnd> ends;
    for (qsizetype brace = text.indexOf(u'}'); brace >= 0; brace = text.indexOf(u'}', brace + 1)) {
        qsizetype at = brace + 1;
        while (at < text.size() && text.at(at).isSpace())
            ++at;
        if (text.sliced(at).startsWith(kFence))
            ends.append({brace, at + kFence.size()});
    }
    return ends;
}

struct FenceMatch
{
    qsizetype start = 0;
    qsizetype end = 0;
    // The JSON object, braces included.
    QStringView json;
};

QList<FenceMatch> chartFenceMatches(QStringView text)
{
    static const QString opening = QStringLiteral("```chart");
    QList<FenceMatch> matches;
    // The backticks first: a search that ignores case is many times slower over long text.
    const auto openingAt = [text](qsizetype from) {
        for (qsizetype at = text.indexOf(kFence, from); at >= 0;
             at = text.indexOf(kFence, at + 1)) {
            if (text.sliced(at + kFence.size()).startsWith(u"chart", Qt::CaseInsensitive))
                return at;
        }
        return qsizetype(-1);
    };
    QList<FenceEnd> ends;
    bool endsFound = false;
    qsizetype nextEnd = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = openingAt(from);
        if (start < 0)
            break;
        qsizetype brace = start + opening.size();
        while (brace < text.size() && text.at(brace).isSpace())
            ++brace;
        if (brace >= text.size() || text.at(brace) != u'{') {
            from = start + 1;
            continue;
        }
        if (!std::exchange(endsFound, true))
            ends = chartFenceEnds(text);
        while (nextEnd < ends.size() && ends.at(nextEnd).brace <= brace)
            ++nextEnd;
        // Later openings lie further on, so none of them can close either.
        if (nextEnd >= ends.size())
            break;
        const FenceEnd &end = ends.at(nextEnd);
        matches.append({start, end.end, text.sliced(brace, end.brace + 1 - brace)});
        from = end.end;
    }
    return matches;
}

// The first of keys present with a text value.
std::optional<QString> firstText(const QJsonObject &object,
                                 std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

// The value of the first of keys present, whatever its type.
std::optional<QJsonValue> firstPresent(const QJsonObject &object,
                                       std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (object.contains(QLatin1String(key)))
            return object.value(QLatin1String(key));
    }
    return std::nullopt;
}

std::optional<QStringList> lenientColumns(const QJsonValue &value)
{
    if (value.isString())
        return QStringList {value.toString()};
    if (!value.isArray() || value.toArray().isEmpty())
        return std::nullopt;
    QStringList columns;
    for (const QJsonValue &column : value.toArray()) {
        if (!column.isString())
            return std::nullopt;
        columns.append(column.toString());
    }
    return columns;
}

// Collects the lines of one answer into blocks. The lines of a text or a fence's body follow
// each other in the answer, so each is kept as the stretch of the answer they span: a long
// answer is copied once per block, not once per line. The answer is handed in with each line,
// as far as it goes yet: one that grows may move in memory.
class BlockBuilder
{
public:
    // The line from start to end, its line feed left out.
    void addLine(QStringView text, qsizetype start, qsizetype end)
    {
        const QStringView trimmed = trimmedOfBlanks(text.sliced(start, end - start));
        if (trimmed.startsWith(kFence)) {
            if (m_inFence)
                closeFence(text);
            else
                openFence(text, trimmed);
            return;
        }
        (m_inFence ? m_fenceLines : m_pending).add(start, end);
    }

    QList<ChatBlock> finish(QStringView text)
    {
        // An unclosed fence shows its body as text, never as a card or a chart.
        if (m_inFence)
            m_pending = m_fenceLines;
        flush(text);
        return m_blocks;
    }

private:
    // Consecutive lines of the answer, joined by their line feeds.
    struct Lines
    {
        qsizetype start = -1;
        qsizetype end = -1;
        void add(qsizetype from, qsizetype to)
        {
            if (start < 0)
                start = from;
            end = to;
        }
        // Without white space and line breaks at either end.
        QString body(QStringView text) const
        {
            return start < 0 ? QString() : text.sliced(start, end - start).trimmed().toString();
        }
    };

    void openFence(QStringView text, QStringView trimmed)
    {
        const QString tag = trimmedOfBlanks(trimmed.sliced(kFence.size())).toString().toLower();
        m_isSQL = sqlFenceLanguages().contains(tag);
        m_isChart = tag == QLatin1String("chart");
        flush(text);
        m_fenceLines = {};
        m_inFence = true;
    }

    void closeFence(QStringView text)
    {
        const QString body = m_fenceLines.body(text);
        if (m_isSQL) {
            if (!body.isEmpty())
                m_blocks.append(ChatBlock::sql(SQLProposal::make(body)));
        } else if (m_isChart) {
            if (auto spec = parseLenientChartSpec(body))
                m_blocks.append(ChatBlock::chart(std::move(*spec)));
        } else if (!body.isEmpty()) {
            m_blocks.append(ChatBlock::text(body));
        }
        m_fenceLines = {};
        m_inFence = false;
    }

    void flush(QStringView text)
    {
        const QString body = m_pending.body(text);
        if (!body.isEmpty())
            m_blocks.append(ChatBlock::text(body));
        m_pending = {};
    }

    QList<ChatBlock> m_blocks;
    Lines m_pending;
    Lines m_fenceLines;
    bool m_inFence = false;
    bool m_isSQL = false;
    bool m_isChart = false;
};

} // namespace

const QSet<QString> &sqlFenceLanguages()
{
    static const QSet<QString> languages {
        QStringLiteral("sql"),  QStringLiteral("postgresql"), QStringLiteral("postgres"),
        QStringLiteral("psql"), QStringLiteral("mysql"),      QStringLiteral("sqlite"),
    };
    return languages;
}

ChartFences extractChartFences(const QString &text)
{
    ChartFences fences;
    const QList<FenceMatch> matches = chartFenceMatches(text);
    if (matches.isEmpty()) {
        fences.text = text;
        return fences;
    }
    qsizetype copied = 0;
    for (const FenceMatch &match : matches) {
        if (auto spec = parseLenientChartSpec(match.json.toString()))
            fences.specs.append(std::move(*spec));
        fences.text.append(QStringView(text).sliced(copied, match.start - copied));
        copied = match.end;
    }
    fences.text.append(QStringView(text).sliced(copied));
    return fences;
}

std::optional<ChartSpec> parseLenientChartSpec(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue typeValue = object.value(QLatin1String("type"));
    if (!typeValue.isString())
        return std::nullopt;
    const auto kind = chartKindFromRaw(typeValue.toString().toLower());
    if (!kind)
        return std::nullopt;

    const auto x = firstText(object, {"x", "label", "category"});
    if (!x || x->isEmpty())
        return std::nullopt;

    // A "y" of the wrong type is not replaced by a later key.
    const auto yValue = firstPresent(object, {"y", "value", "values"});
    if (!yValue)
        return std::nullopt;
    auto y = lenientColumns(*yValue);
    if (!y)
        return std::nullopt;

    std::optional<QString> title;
    if (const QJsonValue titleValue = object.value(QLatin1String("title")); titleValue.isString())
        title = titleValue.toString();
    return ChartSpec {*kind, *x, std::move(*y), std::move(title)};
}

QList<ChatBlock> parseChatBlocks(const QString &text)
{
    ChartFences fences = extractChartFences(text);
    // A carriage return before a line feed goes with it, so CRLF answers read like LF ones.
    if (fences.text.contains(QLatin1String("\r\n")))
        fences.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString &rest = fences.text;
    BlockBuilder builder;
    for (qsizetype start = 0;;) {
        const qsizetype end = rest.indexOf(u'\n', start);
        builder.addLine(rest, start, end < 0 ? rest.size() : end);
        if (end < 0)
            break;
        start = end + 1;
    }
    QList<ChatBlock> blocks = builder.finish(rest);
    for (ChartSpec &spec : fences.specs)
        blocks.append(ChatBlock::chart(std::move(spec)));
    return blocks;
}

// The same reading as parseChatBlocks, in pieces: the answer up to `read` went into `rest` (the
// answer without its chart fences, CRLF as LF) or was a chart fence; the lines of `rest` up to
// `line` went to the builder. What a longer answer could still read otherwise stays unread.
struct GrowingChatBlocks::State
{
    qsizetype read = 0;
    // Where the search for the next chart fence goes on.
    qsizetype from = 0;
    // A chart fence opened at `open` (-1 for none), its JSON from `brace`, whose close is
    // looked for from `closeFrom`.
    qsizetype open = -1;
    qsizetype brace = 0;
    qsizetype closeFrom = 0;
    // White space seen from `spaceStart` up to `spaceEnd`: a wait on white space that goes on
    // looks at each character once.
    qsizetype spaceStart = -1;
    qsizetype spaceEnd = 0;
    QString rest;
    qsizetype line = 0;
    // Where the search for the next line feed goes on: a line that never ends is looked
    // through once.
    qsizetype lineFrom = 0;
    BlockBuilder builder;
    QList<ChatBlock> charts;

    void scan(QStringView text, bool toEnd);
    bool closeChart(QStringView text, bool toEnd);
    qsizetype pastSpace(QStringView text, qsizetype start);
    void take(QStringView text, qsizetype to);
    void readLines(bool toEnd);
};

void GrowingChatBlocks::State::scan(QStringView text, bool toEnd)
{
    static const QString opening = QStringLiteral("```chart");
    const qsizetype size = text.size();
    for (;;) {
        if (open >= 0) {
            if (!closeChart(text, toEnd))
                return;
            continue;
        }
        const qsizetype at = text.indexOf(kFence, from);
        if (at < 0) {
            // Backticks at the end may begin a fence with the next piece.
            qsizetype waiting = 0;
            while (!toEnd && waiting < kFence.size() - 1 && size - waiting > from
                   && text.at(size - 1 - waiting) == u'`')
                ++waiting;
            take(text, size - waiting);
            from = std::max(from, size - waiting);
            return;
        }
        const QStringView after = text.sliced(at + kFence.size());
        const QStringView chart = QStringView(opening).sliced(kFence.size());
        if (!toEnd && after.size() < chart.size() && chart.startsWith(after, Qt::CaseInsensitive)) {
            take(text, at);
            from = at;
            return;
        }
        if (!after.startsWith(chart, Qt::CaseInsensitive)) {
            from = at + 1;
            continue;
        }
        const qsizetype brace = pastSpace(text, at + opening.size());
        if (brace >= size && !toEnd) {
            take(text, at);
            from = at;
            return;
        }
        if (brace >= size || text.at(brace) != u'{') {
            from = at + 1;
            continue;
        }
        take(text, at);
        open = at;
        this->brace = brace;
        closeFrom = brace + 1;
    }
}

// Looks for the open chart fence's close: the first "}" after its brace that white space and
// "```" follow. False while the text read so far cannot tell.
bool GrowingChatBlocks::State::closeChart(QStringView text, bool toEnd)
{
    for (qsizetype close = text.indexOf(u'}', closeFrom); close >= 0;
         close = text.indexOf(u'}', close + 1)) {
        const qsizetype at = pastSpace(text, close + 1);
        const QStringView after = text.sliced(at);
        if (after.startsWith(kFence)) {
            if (auto spec = parseLenientChartSpec(text.sliced(brace, close + 1 - brace).toString()))
                charts.append(ChatBlock::chart(std::move(*spec)));
            read = from = at + kFence.size();
            open = -1;
            return true;
        }
        if (!toEnd && QStringView(kFence).startsWith(after)) {
            closeFrom = close;
            return false;
        }
    }
    if (!toEnd) {
        closeFrom = text.size();
        return false;
    }
    // Never closed, nor can a later opening be: the rest is text.
    open = -1;
    from = text.size();
    return true;
}

qsizetype GrowingChatBlocks::State::pastSpace(QStringView text, qsizetype start)
{
    qsizetype at = start == spaceStart ? spaceEnd : start;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    spaceStart = start;
    spaceEnd = at;
    return at;
}

void GrowingChatBlocks::State::take(QStringView text, qsizetype to)
{
    if (to <= read)
        return;
    const QStringView piece = text.sliced(read, to - read);
    read = to;
    // A carriage return before a line feed goes with it, also where the two meet across a
    // piece's end or a chart fence cut out.
    if (rest.endsWith(u'\r') && piece.front() == u'\n') {
        rest.chop(1);
        lineFrom = std::min(lineFrom, rest.size());
    }
    if (piece.contains(u"\r\n"))
        rest.append(piece.toString().replace(QLatin1String("\r\n"), QLatin1String("\n")));
    else
        rest.append(piece);
    readLines(false);
}

void GrowingChatBlocks::State::readLines(bool toEnd)
{
    for (;;) {
        const qsizetype end = rest.indexOf(u'\n', lineFrom);
        if (end < 0) {
            lineFrom = rest.size();
            break;
        }
        builder.addLine(rest, line, end);
        line = lineFrom = end + 1;
    }
    if (toEnd)
        builder.addLine(rest, line, rest.size());
}

GrowingChatBlocks::GrowingChatBlocks() : m_state(std::make_unique<State>()) { }
GrowingChatBlocks::~GrowingChatBlocks() = default;
GrowingChatBlocks::GrowingChatBlocks(GrowingChatBlocks &&) noexcept = default;
GrowingChatBlocks &GrowingChatBlocks::operator=(GrowingChatBlocks &&) noexcept = default;

void GrowingChatBlocks::read(QStringView text)
{
    if (!m_state || text.size() < m_state->read)
        m_state = std::make_unique<State>();
    m_state->scan(text, false);
}

QList<ChatBlock> GrowingChatBlocks::finish(QStringView text)
{
    if (!m_state || text.size() < m_state->read)
        m_state = std::make_unique<State>();
    State &state = *m_state;
    state.scan(text, true);
    state.readLines(true);
    QList<ChatBlock> blocks = state.builder.finish(state.rest);
    blocks.append(state.charts);
    m_state = std::make_unique<State>();
    return blocks;
}

} // namespace vantorel
