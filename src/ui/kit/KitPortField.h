#pragma once

#include "KitInputBox.h"

namespace vantorel {

// The "Port" field: an integer in the user's locale without digit grouping. The value changes
// only when the text parses; no range is enforced.
class KitPortField : public KitInputBox
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit KitPortField(qint64 value = 0, QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    void setValue(qint64 value);

signals:
    void valueChanged(qint64 value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showValue();
    void onEdited(const QString &text);

    qint64 m_value = 0;
};

} // namespace vantorel
