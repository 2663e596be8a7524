#pragma once

#include "StyledButton.h"

namespace vantorel {

// The primary action of a form: title, a return-key hint and, while busy, a spinner. Busy
// only adds the spinner: the button stays enabled and clicks still fire.
class KitPrimaryActionButton : public StyledButton
{
    Q_OBJECT
public:
    explicit KitPrimaryActionButton(const QString &title, bool busy = false,
                                    QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool busy() const { return m_busy; }
    void setBusy(bool busy);

    static constexpr int kSpacing = 10;

private:
    void rebuild();

    QString m_title;
    bool m_busy = false;
};

} // namespace vantorel
