#include "MarkdownProse.h"

#include "core/results/ResultFileWrites.h"


#include <algorithm>

namespace vantorel {

namespace {

using namespace MarkdownBlocks;

constexpr int kBlockSpacing = 7;
// How much more of a text one draw lays out at most, about a few milliseconds' work: text
// that came faster than that, or a long text set at once, is drawn over the next turns, so no
// draw holds the window up for long however much is new.
constexpr qsizetype kDrawStep = 8192;
// What one draw may spend making views for new blocks (a table's grid takes a few
// milliseconds); the blocks past it are made at the next turn.
constexpr std::chrono::milliseconds kMakingBudget {4};

bool isTable(const Block &block)
{
    return std::holds_alternative<Table>(block);
}

// Tables stand alone; the blocks between them go together.
QList<QList<Block>> partsOf(const QList<Block> &blocks)
{
    QList<QList<Block>> parts;
    for (const Block &block : blocks) {
        if (isTable(block) || parts.isEmpty() || isTable(parts.last().constFirst()))
            parts.append({block});
        else
            parts.last().append(block);
    }
    return parts;
}

ResultGridContent gridContent(const Table &table)
{
    QList<Row> rows;
    rows.reserve(table.rows.size());
    for (const QStringList &cells : table.rows)
        rows.append(Row(cells.begin(), cells.end()));
    return {table.header, rows, MarkdownProse::kWidthKey, MarkdownProse::kSuggestedName};
}

// Rough heights of parts before their views are made: a line of text, the room a block
// takes above its lines, and a grid's frame around its rows.
constexpr int kLineHeight = 20;
constexpr int kCharWidth = 7;
constexpr int kBlockRoom = 7;
constexpr int kHeadingHeight = 32;
constexpr int kGridChrome = 44;

int estimatedHeight(const QList<Block> &blocks, int width)
{
    if (const auto *table = std::get_if<Table>(&blocks.constFirst()))
        return ResultGridView::gridHeight(table->rows.size()) + kGridChrome;
    const int perLine = std::max(20, width / kCharWidth);
    int height = 0;
    for (const Block &block : blocks) {
        if (std::holds_alternative<Heading>(block)) {
            height += kHeadingHeight;
            continue;
        }
        const qsizetype length = std::visit(
            [](const auto &one) -> qsizetype {
                if constexpr (requires { one.text; })
                    return one.text.size();
                return 0;
            },
            block);
        height += kBlockRoom + kLineHeight * (1 + int(length / perLine));
    }
    return height;
}

} // namespace

MarkdownProse::MarkdownProse(UserDefaults &defaults, QWidget *parent, Options options)
    : LazyBlockColumn(kBlockSpacing, parent), m_defaults(defaults), m_options(std::move(options))
{
    setMakingPace(kMakingBudget, 1);
    setDeletesDirectly(true);
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(m_options.renderInterval);
    connect(&m_throttle, &QTimer::timeout, this, &MarkdownProse::throttleTick);
}

void MarkdownProse::setText(const QString &text)
{
    // The views keep what they show only as far as the new text starts the same.
    const qsizetype comparable = std::min(m_drawnSize, text.size());
    const QStringView drawn = QStringView(m_text).first(comparable);
    const QStringView next = QStringView(text).first(comparable);
    if (drawn != next)
        m_drawnSize = std::mismatch(drawn.begin(), drawn.end(), next.begin()).first - drawn.begin();
    else
        m_drawnSize = comparable;
    m_text = text;
    m_textChanged = true;
    m_streaming = false;
    scheduleRender();
}

void MarkdownProse::appendText(QStringView piece)
{
    if (piece.isEmpty())
        return;
    m_text.append(piece);
    m_textChanged = true;
    m_streaming = true;
    scheduleRender();
}

void MarkdownProse::scheduleRender()
{
    if (m_options.renderInterval <= std::chrono::milliseconds(0)) {
        render();
        return;
    }
    if (m_throttle.isActive()) {
        m_pending = true;
        return;
    }
    render();
    startThrottle();
}

void MarkdownProse::throttleTick()
{
    if (!std::exchange(m_pending, false))
        return;
    render();
    startThrottle();
}

// A text set whole and not drawn yet is drawn on at the next turn of the event loop; a text
// that streams in, after the interval, so that draws keep to their pace however fast it comes.
void MarkdownProse::startThrottle()
{
    m_throttle.start(m_pending && !m_streaming ? std::chrono::milliseconds(0)
                                               : m_options.renderInterval);
}

void MarkdownProse::setFollowsEnd(bool follows)
{
    if (follows == m_followsEnd)
        return;
    m_followsEnd = follows;
    for (ProseTextView *text : viewsOf<ProseTextView>())
        text->setFollowsEnd(follows);
}

void MarkdownProse::setFileWrites(ResultFileWrites *writes)
{
    m_fileWrites = writes;
    for (ResultGridView *grid : viewsOf<ResultGridView>())
        grid->setFileWrites(writes);
}

// Where the text this draw shows ends: all of it, unless more than a step is still to draw.
qsizetype MarkdownProse::drawEnd() const
{
    if (m_options.renderInterval <= std::chrono::milliseconds(0)
        || m_text.size() - m_drawnSize <= kDrawStep)
        return m_text.size();
    qsizetype end = m_drawnSize + kDrawStep;
    // Never between the halves of a surrogate pair.
    if (m_text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

void MarkdownProse::render()
{
    if (m_textChanged || m_drawnSize < m_text.size()) {
        m_textChanged = false;
        m_drawnSize = drawEnd();
        m_blocks = m_parse.parse(QStringView(m_text).first(m_drawnSize));
        const QList<QList<Block>> parts = partsOf(m_blocks);
        QList<Item> items;
        items.reserve(parts.size());
        for (qsizetype index = 0; index < parts.size(); ++index)
            items.append(partItem(index, parts.at(index)));
        const bool paced = m_options.renderInterval > std::chrono::milliseconds(0);
        setItems(items, paced ? QDeadlineTimer(kMakingBudget) : QDeadlineTimer::Forever);
    }
    // The rest follows at the next turn.
    m_pending = m_drawnSize < m_text.size();
    if (!m_pending)
        Q_EMIT rendered();
}

// A part keeps its view while the part at its place is of the same kind, a text's view
// rewriting only from the first block that changed.
LazyBlockColumn::Item MarkdownProse::partItem(qsizetype index, const QList<Block> &blocks)
{
    Item item;
    const bool table = isTable(blocks.constFirst());
    item.key = QLatin1String(table ? "table:" : "text:") + QString::number(index);
    item.make = [this, blocks] { return createView(blocks); };
    item.update = [blocks](QWidget *view) {
        if (auto *grid = qobject_cast<ResultGridView *>(view)) {
            ResultGridContent content = gridContent(std::get<Table>(blocks.constFirst()));
            if (grid->content() != content)
                grid->setContent(std::move(content));
        } else {
            static_cast<ProseTextView *>(view)->setBlocks(blocks);
        }
    };
    item.estimate = [blocks](int width) { return estimatedHeight(blocks, width); };
    return item;
}

QWidget *MarkdownProse::createView(const QList<Block> &blocks)
{
    if (const auto *table = std::get_if<Table>(&blocks.constFirst())) {
        auto *grid = new ResultGridView(gridContent(*table), m_defaults, this, m_options.grid);
        if (m_fileWrites)
            grid->setFileWrites(m_fileWrites);
        return grid;
    }
    auto *text = new ProseTextView(m_options.openLink, this);
    text->setFollowsEnd(m_followsEnd);
    return text;
}

} // namespace vantorel
