#include "MarkdownProse.h"

#include "core/results/ResultFileWrites.h"

#include <QElapsedTimer>
#include <QVBoxLayout>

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

QList<QWidget *> MarkdownProse::blockViews() const
{
    QList<QWidget *> views;
    for (const Part &part : m_parts)
        views.append(part.view);
    return views;
}

void MarkdownProse::setFollowsEnd(bool follows)
{
    if (follows == m_followsEnd)
        return;
    m_followsEnd = follows;
    for (const Part &part : m_parts) {
        if (auto *text = qobject_cast<ProseTextView *>(part.view))
            text->setFollowsEnd(follows);
    }
}

void MarkdownProse::setFileWrites(ResultFileWrites *writes)
{
    m_fileWrites = writes;
    for (const Part &part : m_parts) {
        if (auto *grid = qobject_cast<ResultGridView *>(part.view))
            grid->setFileWrites(writes);
    }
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
    QElapsedTimer spent;
    spent.start();
    if (m_textChanged || m_drawnSize < m_text.size()) {
        m_textChanged = false;
        m_drawnSize = drawEnd();
        m_parsed = m_parse.parse(QStringView(m_text).first(m_drawnSize));
        m_wanted = partsOf(m_parsed);
        qsizetype kept = 0;
        while (kept < m_wanted.size() && kept < m_parts.size()
               && updatePart(m_parts[kept], m_wanted.at(kept)))
            ++kept;
        while (m_parts.size() > kept) {
            QWidget *view = m_parts.takeLast().view;
            m_stack->removeWidget(view);
            // At once: taking views out of the window one by one walks the window's focus
            // chain each time, seconds for the thousand views of a long answer.
            delete view;
        }
    }
    // Views for the parts still without one, as many as the budget allows, at least one.
    const bool paced = m_options.renderInterval > std::chrono::milliseconds(0);
    for (qsizetype made = 0; m_parts.size() < m_wanted.size(); ++made) {
        if (paced && made > 0 && spent.nsecsElapsed() >= kMakingBudget.count())
            break;
        const QList<Block> &blocks = m_wanted.at(m_parts.size());
        QWidget *view = createView(blocks);
        m_stack->addWidget(view);
        view->show();
        m_parts.append({blocks, view});
    }
    // The rest follows at the next turn.
    m_pending = m_drawnSize < m_text.size() || m_parts.size() < m_wanted.size();
    if (m_parts.size() == m_wanted.size()) {
        m_blocks = m_parsed;
    } else {
        m_blocks.clear();
        for (const Part &part : std::as_const(m_parts))
            m_blocks.append(part.blocks);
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
    text->setFollowsEnd(m_followsEnd);
    // At the width it will have, so that its text is laid out once.
    text->resize(width(), text->height());
    text->setBlocks(blocks);
    return text;
}

} // namespace vantorel
