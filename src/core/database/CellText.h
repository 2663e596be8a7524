#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace vantorel {

// Every engine delivers a cell as a text or as absent (SQL NULL); a row is a list of them.
using CellText = std::optional<QString>;
using Row = QList<CellText>;
// A cell as UTF-8 bytes, the form drivers hand over without making QStrings.
using CellBytes = std::optional<QByteArrayView>;

// A row of texts converted to UTF-8 once, viewed as CellBytes.
class Utf8Row
{
public:
    explicit Utf8Row(const Row &row);
    std::span<const CellBytes> cells() const { return m_cells; }

private:
    std::vector<QByteArray> m_utf8;
    std::vector<CellBytes> m_cells;
};

} // namespace vantorel
