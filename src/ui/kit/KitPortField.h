#pragma once

#include "KitInputBox.h"

namespace vantorel {

// The "Port" field: an integer in the user's locale without digit grouping. The value changes
// only when the text parses; no range is enforced. textParses tells whether the text now shown
// is a number at all, so a form can refuse text that is not.
class KitPortField : public KitInputBox
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit KitPortField(qint64 value = 0, QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    void setValue(qint64 value);
    bool textParses() const { return m_textParses; }

signals:
    void valueChanged(qint64 value);
    void textParsesChanged(bool parses);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showValue();
    void onEdited(const QString &text);
    void setTextParses(bool parses);

    qint64 m_value = 0;
    bool m_textParses = true;
};

} // namespace vantorel
