#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QAbstractButton>

namespace vantorel {

// The composer's round button: send (an up arrow, on the theme's gradient while there is text
// to send, else grey) or stop (while a turn streams, always enabled).
class ComposerSendButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Role { send, stop };

    ComposerSendButton(const ConnectionTheme &theme, QWidget *parent = nullptr);

    void setRole(Role role);
    Role role() const { return m_role; }
    void setLarge(bool large);
    void setTheme(const ConnectionTheme &theme);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ConnectionTheme m_theme;
    Role m_role = Role::send;
    bool m_large = false;
};

// The SQL input's Run capsule: "▶ Run" and the submit key, on the theme's gradient while
// there is SQL to run, else grey.
class ComposerRunButton : public QAbstractButton
{
    Q_OBJECT
public:
    ComposerRunButton(const ConnectionTheme &theme, QWidget *parent = nullptr);

    void setLarge(bool large);
    void setTheme(const ConnectionTheme &theme);
    QString hint() const { return m_hint; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    ConnectionTheme m_theme;
    QString m_hint;
    bool m_large = false;
};

} // namespace vantorel
