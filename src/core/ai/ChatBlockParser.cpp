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
// answer is copied once per block, not once per line.
class BlockBuilder
{
public:
    explicit BlockBuilder(QStringView text) : m_text(text) {}

    // The line from start to end, its line feed left out.
    void addLine(qsizetype start, qsizetype end)
    {
        const QStringView trimmed = trimmedOfBlanks(m_text.sliced(start, end - start));
        if (trimmed.startsWith(kFence)) {
            if (m_inFence)
                closeFence();
            else
                openFence(trimmed);
            return;
        }
        (m_inFence ? m_fenceLines : m_pending).add(start, end);
    }

    QList<ChatBlock> finish()
    {
        // An unclosed fence shows its body as text, never as a card or a chart.
        if (m_inFence)
            m_pending = m_fenceLines;
        flush();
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

    void openFence(QStringView trimmed)
    {
        const QString tag = trimmedOfBlanks(trimmed.sliced(kFence.size())).toString().toLower();
        m_isSQL = sqlFenceLanguages().contains(tag);
        m_isChart = tag == QLatin1String("chart");
        flush();
        m_fenceLines = {};
        m_inFence = true;
    }

    void closeFence()
    {
        const QString body = m_fenceLines.body(m_text);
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

    void flush()
    {
        const QString text = m_pending.body(m_text);
        if (!text.isEmpty())
            m_blocks.append(ChatBlock::text(text));
        m_pending = {};
    }

    QStringView m_text;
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
    BlockBuilder builder(rest);
    for (qsizetype start = 0;;) {
        const qsizetype end = rest.indexOf(u'\n', start);
        builder.addLine(start, end < 0 ? rest.size() : end);
        if (end < 0)
            break;
        start = end + 1;
    }
    QList<ChatBlock> blocks = builder.finish();
    for (ChartSpec &spec : fences.specs)
        blocks.append(ChatBlock::chart(std::move(spec)));
    return blocks;
}

} // namespace vantorel
