#pragma once

#include <QTimer>
#include <QWidget>

namespace vantorel {

// The small indeterminate spinner of a running load or sort; it turns only while shown.
class KitBusyIndicator : public QWidget
{
public:
    explicit KitBusyIndicator(int size, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_turn;
    int m_phase = 0;
};

} // namespace vantorel
