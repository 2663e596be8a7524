/*
 * Puts a text interface over the line edit inherited from the input box and forwards its change
 * signal, so typing and setText() both reach listeners of textChanged.
 */
#include "KitField.h"

#include <QLineEdit>

namespace vantorel {

KitField::KitField(const QString &label, const QString &placeholder, bool secure, QWidget *parent)
    : KitInputBox(label, parent)
{
    lineEdit()->setPlaceholderText(placeholder);
    connect(lineEdit(), &QLineEdit::textChanged, this, &KitField::textChanged);
    setSecure(secure);
}

QString KitField::text() const
{
    return lineEdit()->text();
}

void KitField::setText(const QString &text)
{
    // Setting equal text again would still move the cursor to the end and clear the undo history.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void KitField::setSecure(bool secure)
{
    m_secure = secure;
    lineEdit()->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

} // namespace vantorel
