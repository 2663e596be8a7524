#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QAbstractButton>
#include <QString>

namespace vantorel {

// The run row's capsule button of a SQL card: symbol, title and an optional key hint in a
// row; prominent it is filled with the connection's swatch gradient and drawn in white, else
// a faint grey capsule in the label colour.
class SQLRunButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SQLRunButton(ConnectionTheme theme, QWidget *parent = nullptr);

    void setLook(bool prominent, const QString &symbol, const QString &title,
                 const QString &hint);
    bool prominent() const { return m_prominent; }
    QString symbol() const { return m_symbol; }
    // Empty when no hint shows.
    QString hint() const { return m_hint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
    QFont hintFont() const;
    QSize hintSize() const;

    ConnectionTheme m_theme;
    bool m_prominent = true;
    QString m_symbol;
    QString m_hint;
};

} // namespace vantorel
