/*
 * Supplies the pieces of a saved query's row: a badge on a rounded background, a label that keeps
 * SQL within three lines, a date text and a red caption for errors. The SQL label stores the full
 * text and gives QLabel only what shownText() fits into a width, first for a preset width and then
 * for the real one on each resize.
 */
#include "SavedQueryRowParts.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitText.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>

namespace vantorel {

ShortcutBadge::ShortcutBadge(const QString &shortcut, QWidget *parent) : QLabel(shortcut, parent)
{
    setFont(KitFonts::monospaced(11));
    setContentsMargins(6, 1, 6, 1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ShortcutBadge::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(shape, KitColors::withOpacity(QColor(255, 204, 0), 0.2));
    // The fill goes under the text, and this painter must end before QLabel opens its own, as a
    // widget takes one active painter at a time.
    painter.end();
    QLabel::paintEvent(event);
}

ThreeLineSQLLabel::ThreeLineSQLLabel(const QString &sql, QWidget *parent)
    : QLabel(parent), m_sql(sql)
{
    setFont(KitFonts::monospaced(11));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored makes the layout disregard the text's own width, so a long SQL line cannot push the
    // row wider than the list.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(parent)));
    setPalette(palette);
    // The label has no laid-out width yet; 560 serves until the first resize event.
    setText(shownText(m_sql, font(), 560));
}

// Walks the SQL line by line and wraps each at the width until three lines are filled. With enough
// width, four short lines "SELECT a", "FROM t", "WHERE x", "LIMIT 5" give the first two unchanged
// and "WHERE x …" as the third, the mark standing for the line left out. A blank line in the SQL
// uses up one of the three.
QString ThreeLineSQLLabel::shownText(const QString &sql, const QFont &font, int width)
{
    constexpr int kLines = 3;
    const QFontMetrics metrics(font);
    QStringList lines;
    const QStringList paragraphs = sql.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size() && lines.size() < kLines; ++p) {
        QTextLayout layout(paragraphs.at(p), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines.size() == kLines - 1) {
                // The last line takes the rest of the text, cut at the width.
                QString rest = paragraphs.at(p).mid(line.textStart());
                if (p + 1 < paragraphs.size())
                    rest += QStringLiteral(" \u2026");
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                break;
            }
            // Trimming drops the space left at the wrap point, and also the indentation of the SQL
            // line.
            lines.append(paragraphs.at(p).mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    return lines.join(QLatin1Char('\n'));
}

void ThreeLineSQLLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // The floor of 40 keeps the wrapping from working with a zero or tiny width while the layout
    // settles.
    const QString shown = shownText(m_sql, font(), qMax(40, width()));
    // Setting a text makes the layout ask for sizes again, so an unchanged one is not set.
    if (shown != text())
        setText(shown);
}

QString savedQueryDateText(const QDateTime &when)
{
    const QLocale locale;
    // The locale's long date without the weekday and with short month names.
    QString format = locale.dateFormat(QLocale::LongFormat);
    // For US English "dddd, MMMM d, yyyy" loses "dddd, " here and ends as "MMM d, yyyy". The
    // optional comma or period and the spaces go with the weekday, so no separator is left in
    // front.
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // Date and time are both taken from the converted value, so they agree on the day near
    // midnight.
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), format.trimmed()) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QLabel *saveErrorLabel(QWidget *parent)
{
    auto *label = KitText::plainLabel(QString(), parent);
    label->setFont(KitFonts::system(KitFonts::kCaption));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 59, 48));
    label->setPalette(palette);
    label->hide();
    return label;
}

} // namespace vantorel
