#include "CellText.h"

namespace vantorel {

Utf8Row::Utf8Row(const Row &row)
{
    // Reserved up front: the views point into these arrays.
    m_utf8.reserve(size_t(row.size()));
    m_cells.reserve(size_t(row.size()));
    for (const CellText &cell : row) {
        if (cell) {
            m_utf8.push_back(cell->toUtf8());
            m_cells.emplace_back(QByteArrayView(m_utf8.back()));
        } else {
            m_cells.emplace_back(std::nullopt);
        }
    }
}

} // namespace vantorel
