#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextLayout>
#include <memory>
#include <vector>

class QPainter;
class QRect;

namespace vantorel {

// One-line cell labels laid out once and drawn again from the layout: shaping a text costs
// most of a grid's paint, and columns repeat their values. Draws exactly what
// QPainter::drawText(rect, flags, text) draws with the painter's font and pen, and declines
// (the caller draws the text itself) where it could not promise that. The layouts of the last
// thousand or two texts of each font are kept; those used least recently go first. Main thread
// only.
class CellLabelLayouts
{
public:
    explicit CellLabelLayouts(qsizetype capacity = 1024);

    // Draws text in rect as drawText would with flags, a horizontal alignment and
    // Qt::AlignVCenter; false, drawing nothing, for what it leaves to drawText.
    bool draw(QPainter &painter, const QRect &rect, int flags, const QString &text);

    static bool takes(const QPainter &painter, int flags, const QString &text);

private:
    struct Laid
    {
        std::shared_ptr<QTextLayout> layout;
        qreal width = 0;
        qreal height = 0;
    };

    // The texts of one font in two generations: a text found only in the older moves to the
    // newer; when the newer is full it becomes the older and the older's texts go.
    struct FontLayouts
    {
        QFont font;
        // Fonts of one point size compare equal at any resolution; their layouts do not.
        int dpi = 0;
        QHash<QString, Laid> recent;
        QHash<QString, Laid> older;
    };

    const Laid &laid(const QString &text, const QFont &font, int dpi);
    FontLayouts &layoutsOf(const QFont &font, int dpi);
    static Laid layOut(const QString &text, const QFont &font);

    qsizetype m_capacity;
    std::vector<FontLayouts> m_fonts;
};

} // namespace vantorel
