#include "MarkdownProse.h"

#include "core/results/ResultFileWrites.h"

#include <QElapsedTimer>
#include <QVBoxLayout>

namespace vantorel {

namespace {

using namespace MarkdownBlocks;

constexpr int kBlockSpacing = 7;
// How much more of a growing text one draw lays out at most, about a few milliseconds' work:
// text that came faster than that is drawn over the next intervals, so no draw holds the
// window up for long however much arrived since the last.
constexpr qsizetype kDrawStep = 8192;
// What one draw of a growing text may spend making views for new blocks (a table's grid
// takes a few milliseconds); the blocks past it are made at the next interval.
constexpr std::chrono::nanoseconds kMakingBudget = std::chrono::milliseconds(6);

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

} // namespace

MarkdownProse::MarkdownProse(UserDefaults &defaults, QWidget *parent, Options options)
    : QWidget(parent),
      m_defaults(defaults),
      m_options(std::move(options)),
      m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(kBlockSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_throttle.setSingleShot(true);
    m_throttle.setInterval(m_options.renderInterval);
    connect(&m_throttle, &QTimer::timeout, this, &MarkdownProse::throttleTick);
}

void MarkdownProse::setText(const QString &text)
{
    m_text = text;
    if (m_options.renderInterval <= std::chrono::milliseconds(0)) {
        render();
        return;
    }
    if (m_throttle.isActive()) {
        m_pending = true;
        return;
    }
    render();
    m_throttle.start();
}

void MarkdownProse::throttleTick()
{
    if (!std::exchange(m_pending, false))
        return;
    render();
    m_throttle.start();
}

QList<QWidget *> MarkdownProse::blockViews() const
{
    QList<QWidget *> views;
    for (const Part &part : m_parts)
        views.append(part.view);
    return views;
}

void MarkdownProse::setFileWrites(ResultFileWrites *writes)
{
    m_fileWrites = writes;
    for (const Part &part : m_parts) {
        if (auto *grid = qobject_cast<ResultGridView *>(part.view))
            grid->setFileWrites(writes);
    }
}

// The text this draw shows: all of it, unless it grew by more than a step since the last draw.
QString MarkdownProse::textToDraw() const
{
    const qsizetype drawn = m_drawnText.size();
    if (m_options.renderInterval <= std::chrono::milliseconds(0) || drawn == 0
        || m_text.size() - drawn <= kDrawStep || !m_text.startsWith(m_drawnText))
        return m_text;
    qsizetype end = drawn + kDrawStep;
    // Never between the halves of a surrogate pair.
    if (m_text.at(end - 1).isHighSurrogate())
        --end;
    return m_text.left(end);
}

void MarkdownProse::render()
{
    QElapsedTimer spent;
    spent.start();
    // Only a text that grows is drawn in steps; a new one is drawn whole at once.
    const bool paced = m_options.renderInterval > std::chrono::milliseconds(0)
        && !m_drawnText.isEmpty() && m_text.startsWith(m_drawnText);
    m_drawnText = textToDraw();
    // The rest follows at the next interval.
    m_pending = m_drawnText.size() < m_text.size();
    m_blocks = m_parse.parse(m_drawnText);
    const QList<QList<Block>> parts = partsOf(m_blocks);
    qsizetype kept = 0;
    while (kept < parts.size() && kept < m_parts.size()
           && updatePart(m_parts[kept], parts.at(kept)))
        ++kept;
    while (m_parts.size() > kept) {
        QWidget *view = m_parts.takeLast().view;
        m_stack->removeWidget(view);
        view->setParent(nullptr);
        view->deleteLater();
    }
    for (qsizetype i = kept; i < parts.size(); ++i) {
        if (paced && i > kept && spent.nsecsElapsed() >= kMakingBudget.count()) {
            m_pending = true;
            m_blocks.clear();
            for (const Part &part : m_parts)
                m_blocks.append(part.blocks);
            break;
        }
        QWidget *view = createView(parts.at(i));
        m_stack->addWidget(view);
        view->show();
        m_parts.append({parts.at(i), view});
    }
    if (!m_pending)
        Q_EMIT rendered();
}

// Gives a view of the same kind its new blocks; false when the kinds differ.
bool MarkdownProse::updatePart(Part &part, const QList<Block> &blocks)
{
    if (isTable(part.blocks.constFirst()) != isTable(blocks.constFirst()))
        return false;
    if (part.blocks != blocks) {
        if (auto *grid = qobject_cast<ResultGridView *>(part.view))
            grid->setContent(gridContent(std::get<Table>(blocks.constFirst())));
        else
            static_cast<ProseTextView *>(part.view)->setBlocks(blocks);
        part.blocks = blocks;
    }
    return true;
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
    text->setBlocks(blocks);
    return text;
}

} // namespace vantorel
