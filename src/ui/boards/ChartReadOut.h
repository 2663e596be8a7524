#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace vantorel {

// The small bubble naming what lies under the pointer: a title over (name, value) rows, all
// plain text. It takes no pointer events.
class ChartReadOut : public QWidget
{
    Q_OBJECT
public:
    using Rows = QList<QPair<QString, QString>>;

    explicit ChartReadOut(QWidget *parent = nullptr);

    void setContent(const QString &title, const Rows &rows);
    QString title() const;
    const Rows &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QLabel *m_title;
    QGridLayout *m_grid;
    QList<QLabel *> m_cells;
    Rows m_rows;
};

} // namespace vantorel
