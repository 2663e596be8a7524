#pragma once

#include <QAbstractButton>
#include <QString>

class QLabel;
class QToolButton;

namespace vantorel {

// A list row whose whole inset rectangle takes clicks, painted (so names and SQL are plain
// text); a faint fill while the pointer is over it.
class BoardListButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BoardListButton(QWidget *parent = nullptr);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintHover(QPainter &painter) const;

private:
    bool m_hovering = false;
};

// A destination row of the pin popover: radio mark, title, and on board rows "n/15" and the
// orange "full" tag. A full board's row is disabled and drawn at half opacity.
class BoardChoiceRow : public BoardListButton
{
    Q_OBJECT
public:
    // countText empty for the "New board…" row.
    BoardChoiceRow(const QString &title, const QString &countText, bool full, bool selected,
                   QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString countText() const { return m_countText; }
    bool isFull() const { return m_full; }
    bool isSelected() const { return m_selected; }
    // The radio mark's symbol name.
    QString markSymbol() const;
    qreal drawnOpacity() const { return isEnabled() ? 1.0 : 0.5; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_countText;
    bool m_full;
    bool m_selected;
};

// A row of the boards sheet: grid symbol, name, "n tiles", and a trash button that asks to
// delete instead of opening.
class BoardSheetRow : public BoardListButton
{
    Q_OBJECT
public:
    BoardSheetRow(const QString &name, const QString &countText, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QString countText() const { return m_countText; }
    QToolButton *trashButton() const { return m_trash; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_name;
    QString m_countText;
    QToolButton *m_trash;
};

// A saved query in the add-tile sheet: its name, then its SQL in at most two lines.
class SavedQueryChoiceRow : public BoardListButton
{
    Q_OBJECT
public:
    SavedQueryChoiceRow(const QString &name, const QString &sql, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QString sql() const { return m_sql; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QString m_sql;
};

// Shows the message in the (red) error caption; an empty one hides it.
void showErrorMessage(QLabel *label, const QString &message);

} // namespace vantorel
