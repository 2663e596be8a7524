#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace vantorel {

// A text as the explorer's search compares it: its letters and numbers only, one entry per
// user-perceived character, each lower-cased and composed, with where that character begins
// and ends in the text it came from (UTF-16 units).
struct NormalizedText
{
    // The kept characters back to back; character i spans bounds[i] to bounds[i + 1].
    QString characters;
    QList<int> bounds {0};
    QList<qsizetype> positions;
    QList<qsizetype> ends;
    // Every kept character is one UTF-16 unit, so `characters` can be compared unit by unit.
    bool singleUnits = true;

    qsizetype size() const { return positions.size(); }
    bool isEmpty() const { return positions.isEmpty(); }
    QStringView character(qsizetype i) const
    {
        return QStringView(characters).sliced(bounds[i], bounds[i + 1] - bounds[i]);
    }

    // One bit per first UTF-16 unit of a character (modulo 64): a query can only match a
    // text whose mask holds every bit of the query's.
    quint64 presenceMask() const;

    // One character more, its folded form and its span in the source text.
    void append(QStringView folded, qsizetype position, qsizetype end);
    // These characters followed directly by those of next.
    NormalizedText followedBy(const NormalizedText &next) const;

    friend bool operator==(const NormalizedText &, const NormalizedText &) = default;
};

} // namespace vantorel
