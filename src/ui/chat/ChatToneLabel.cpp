/*
 * Keeps the whole text in m_text and gives QLabel what is to be shown. Changes of text, mode and,
 * on a single line, width go through applyText(), palette changes through applyTone().
 */
#include "ChatToneLabel.h"

#include "ui/kit/KitColors.h"

#include <QEvent>

namespace vantorel {

ChatToneLabel::ChatToneLabel(Tone tone, const QFont &font, QWidget *parent)
    : QLabel(parent), m_tone(tone)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    applyTone();
}

void ChatToneLabel::setFullText(const QString &text)
{
    // Compared with m_text, as QLabel::text() may hold the shortened form.
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(m_singleLine ? text : QString());
    applyText();
}

void ChatToneLabel::setSingleLine(bool singleLine)
{
    m_singleLine = singleLine;
    setWordWrap(!singleLine);
    // Takes the room it is given rather than the room its whole text would need.
    setSizePolicy(singleLine ? QSizePolicy::Ignored : QSizePolicy::Preferred,
                  QSizePolicy::Preferred);
    setToolTip(singleLine ? m_text : QString());
    applyText();
}

QSize ChatToneLabel::minimumSizeHint() const
{
    if (!m_singleLine)
        return QLabel::minimumSizeHint();
    // A zero width lets a layout make the label narrower than its text, which is then elided.
    return {0, fontMetrics().height()};
}

void ChatToneLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTone();
}

void ChatToneLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (m_singleLine)
        applyText();
}

void ChatToneLabel::applyTone()
{
    const bool dark = KitColors::isDark(this);
    QColor color;
    switch (m_tone) {
    case Tone::primary:
        color = KitColors::primary(dark);
        break;
    case Tone::secondary:
        color = KitColors::secondary(dark);
        break;
    case Tone::tertiary:
        color = KitColors::tertiary(dark);
        break;
    }
    QPalette palette = this->palette();
    // setPalette() sends a PaletteChange that leads back here through changeEvent(); finding the
    // colour already set ends the round.
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

void ChatToneLabel::applyText()
{
    // Line breaks become spaces first, so "a\nb" reads "a b" on the one line.
    const QString shown = m_singleLine
        ? fontMetrics().elidedText(QString(m_text).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                   Qt::ElideRight, width())
        : m_text;
    // Setting an equal text again would only ask for another layout, as at resize steps that cut
    // nothing more.
    if (QLabel::text() != shown)
        setText(shown);
}

} // namespace vantorel
