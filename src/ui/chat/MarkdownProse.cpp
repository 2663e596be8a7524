#include "MarkdownProse.h"

#include "core/results/ResultFileWrites.h"

#include <QVBoxLayout>

namespace vantorel {

namespace {

using namespace MarkdownBlocks;

constexpr int kBlockSpacing = 7;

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

void MarkdownProse::render()
{
    m_blocks = m_parse.parse(m_text);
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
        QWidget *view = createView(parts.at(i));
        m_stack->addWidget(view);
        view->show();
        m_parts.append({parts.at(i), view});
    }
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
