#pragma once

#include "KitInputBox.h"

namespace vantorel {

// A captioned text field; when secure, typed characters are masked.
class KitField : public KitInputBox
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    KitField(const QString &label, const QString &placeholder, bool secure = false,
             QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    bool secure() const { return m_secure; }
    // Swaps the input kind and keeps what was typed.
    void setSecure(bool secure);

signals:
    void textChanged(const QString &text);

private:
    bool m_secure = false;
};

} // namespace vantorel
