/*
 * Prepares text for display: fits it to a width, and keeps Qt from reading it as markup or
 * shortcut marks. Wrapping fills each line as far as the metrics allow, and middleElidedLines
 * tests every shortening with that same wrapping, so the lines it measures are the lines it
 * returns. The label makers build on one another and end in setPlainText. elidedRight keeps its
 * results in a static table without a lock, so calls must not overlap between threads.
 */
#include "KitText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace vantorel::KitText {

namespace {

struct ElideKey
{
    QString text;
    QFont font;
    qreal width;

    bool operator==(const ElideKey &other) const
    {
        return width == other.width && text == other.text && font == other.font;
    }
};

size_t qHash(const ElideKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width);
}

// Enough for every text of a long list at a few widths; emptied when full.
constexpr qsizetype kMostElided = 8192;

} // namespace

QString elidedRight(const QString &text, const QFont &font, qreal width)
{
    static QHash<ElideKey, QString> elided;
    ElideKey key {text, font, width};
    if (const auto found = elided.constFind(key); found != elided.constEnd())
        return *found;
    if (elided.size() >= kMostElided)
        elided.clear();
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    elided.insert(std::move(key), shown);
    return shown;
}

QStringList wrapAnywhere(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate takes the next unit along; one that ends the text counts as a single
        // unit.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString piece = text.mid(i, length);
        // The test for an empty line lets a character wider than width stand on a line of its own
        // instead of leaving a blank line before it.
        if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) > width) {
            lines.append(line);
            line.clear();
        }
        line += piece;
        i += length;
    }
    // Empty text gives one empty line, so the result never has zero lines.
    if (!line.isEmpty() || lines.isEmpty())
        lines.append(line);
    return lines;
}

QString middleElidedLines(const QString &text, const QFontMetrics &metrics, int width, int maxLines)
{
    if (width <= 0 || maxLines <= 0)
        return text;
    auto fits = [&](const QString &candidate) {
        return wrapAnywhere(candidate, metrics, width).size() <= maxLines;
    };
    if (fits(text))
        return wrapAnywhere(text, metrics, width).join(QLatin1Char('\n'));
    auto shortened = [&text](qsizetype kept) {
        // The start gets the odd character: kept 5 takes 3 from the start and 2 from the end.
        qsizetype head = kept - kept / 2;
        qsizetype tail = kept / 2;
        // Never cut a surrogate pair in two.
        if (head > 0 && text.at(head - 1).isHighSurrogate())
            --head;
        if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
            --tail;
        return text.left(head) + QChar(0x2026) + text.right(tail);
    };
    // The most characters kept, half from each end, that still fit.
    qsizetype low = 0;
    // The whole text has already failed to fit, so at least one character must go.
    qsizetype high = text.size() - 1;
    while (low < high) {
        // Rounding up keeps the search moving: with low 3 and high 4 it tries 4, while rounding
        // down would try 3 again without end.
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(shortened(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    // When no character can be kept, low stays 0 and "…" alone is shown, which always fits on one
    // line.
    return wrapAnywhere(shortened(low), metrics, width).join(QLatin1Char('\n'));
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setPlainText(label, text);
    return label;
}

QLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

void setPlainText(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void makePlain(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own, which setTextFormat leaves to guess.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
}

QString toolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QString escaped = text.toHtmlEscaped();
    // Done after escaping, or the added tags would be escaped too and appear as text.
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace vantorel::KitText
