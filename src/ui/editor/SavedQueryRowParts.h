#pragma once

#include <QDateTime>
#include <QLabel>
#include <QString>

namespace vantorel {

// The yellow shortcut badge of a saved query's row.
class ShortcutBadge : public QLabel
{
    Q_OBJECT
public:
    ShortcutBadge(const QString &shortcut, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A saved query's SQL in at most three lines, the third cut with an ellipsis; selectable.
// The lines follow the label's width, so the text is laid out again on every resize.
class ThreeLineSQLLabel : public QLabel
{
    Q_OBJECT
public:
    ThreeLineSQLLabel(const QString &sql, QWidget *parent);
    QString fullText() const { return m_sql; }
    // The at most three lines shown for a width.
    static QString shownText(const QString &sql, const QFont &font, int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_sql;
};

// updatedAt in the abbreviated date and short time of the user's locale.
QString savedQueryDateText(const QDateTime &when);

// A caption in red, hidden until it has a message.
QLabel *saveErrorLabel(QWidget *parent);

} // namespace vantorel
