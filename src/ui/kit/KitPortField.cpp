/*
 * Keeps an integer and its localized text in step, in both directions. Typing goes through
 * onEdited(), which takes over a value only if the text parses; setValue() rewrites the text only
 * if it says something else. Both end in signals for value and parse state.
 */
#include "KitPortField.h"

#include "core/kit/PortNumberText.h"

#include <QEvent>
#include <QLineEdit>

namespace vantorel {

KitPortField::KitPortField(qint64 value, QWidget *parent)
    : KitInputBox(tr("Port"), parent), m_value(value)
{
    lineEdit()->setPlaceholderText(QStringLiteral("5432"));
    lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // textEdited fires for the user's edits but not for setText(), so showValue() does not loop
    // back into onEdited().
    connect(lineEdit(), &QLineEdit::textEdited, this, &KitPortField::onEdited);
    showValue();
}

void KitPortField::setValue(qint64 value)
{
    if (m_value == value)
        return;
    m_value = value;
    // Leave the text alone while it already says this value, so typing is not disturbed.
    const auto shown = PortNumberText::parse(lineEdit()->text(), locale());
    if (!shown || *shown != value)
        showValue();
    emit valueChanged(value);
}

void KitPortField::showValue()
{
    lineEdit()->setText(PortNumberText::format(m_value, locale()));
    setTextParses(true);
}

void KitPortField::setTextParses(bool parses)
{
    if (m_textParses == parses)
        return;
    m_textParses = parses;
    emit textParsesChanged(parses);
}

void KitPortField::onEdited(const QString &text)
{
    const auto parsed = PortNumberText::parse(text, locale());
    if (parsed && *parsed != m_value) {
        m_value = *parsed;
        emit valueChanged(m_value);
    }
    setTextParses(parsed.has_value());
}

void KitPortField::changeEvent(QEvent *event)
{
    // Reformatting also replaces text that did not parse with the last good value.
    if (event->type() == QEvent::LocaleChange)
        showValue();
    KitInputBox::changeEvent(event);
}

} // namespace vantorel
