#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

class QColor;
class QLabel;
class QMessageBox;
class QWidget;

namespace vantorel::KitText {

// Text broken at any character into lines no wider than width (paths have no blanks to break
// at). Characters of a surrogate pair stay together.
QStringList wrapAnywhere(const QString &text, const QFontMetrics &metrics, int width);

// The text on at most maxLines lines of width, broken anywhere and shortened in the middle
// with "…" when it needs more; lines joined with line breaks. A width of 0 or less gives the
// text unchanged.
QString middleElidedLines(const QString &text, const QFontMetrics &metrics, int width,
                          int maxLines);

// What QFontMetricsF(font).elidedText(text, Qt::ElideRight, width) gives, remembered: lists
// paint the same few texts at the same widths on every frame, and eliding lays each one out.
QString elidedRight(const QString &text, const QFont &font, qreal width);

// Outside text (names, values, server messages, SQL) shown as given. QLabel and QToolTip read
// text that looks like HTML as HTML otherwise: a table named <img src=…> would load a file.

// A new label showing text as plain text.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr);
// A new plain-text label that wraps its lines, in font and color.
QLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);
// The label set to plain text showing text.
void setPlainText(QLabel *label, const QString &text);
// Every text of the message box (text, informative text) as plain text; call after setting them.
void makePlain(QMessageBox *box);
// A tooltip showing text as given: unchanged when QToolTip would read it as plain text, else
// escaped HTML keeping its line breaks and spaces.
QString toolTip(const QString &text);
// A menu or button text showing text as given: "&" doubled so none is read as a shortcut mark.
QString menuText(QString text);

} // namespace vantorel::KitText
