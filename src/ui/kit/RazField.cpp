/*
 * A labelled input box that adds a placeholder and password echo; the text lives only in the line
 * edit.
 */
#include "RazField.h"

#include <QLineEdit>

namespace vantorel {

RazField::RazField(const QString &label, const QString &placeholder, bool secure, QWidget *parent)
    : KitInputBox(label, parent)
{
    lineEdit()->setPlaceholderText(placeholder);
    connect(lineEdit(), &QLineEdit::textChanged, this, &RazField::textChanged);
    setSecure(secure);
}

QString RazField::text() const
{
    return lineEdit()->text();
}

void RazField::setText(const QString &text)
{
    // QLineEdit::setText moves the cursor to the end and clears the undo history, so equal text is
    // left alone.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void RazField::setSecure(bool secure)
{
    m_secure = secure;
    lineEdit()->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

} // namespace vantorel
