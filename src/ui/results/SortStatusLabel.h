#pragma once

#include "core/results/SortKey.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace vantorel {

// The small label a host puts over a grid: the sort's direction, its column and where NULLs go,
// with a button that clears it. Empty without a sort.
class SortStatusLabel : public QWidget
{
    Q_OBJECT
public:
    explicit SortStatusLabel(QWidget *parent = nullptr);

    std::function<void()> onClear = [] {
    };

    void setSort(const std::optional<SortKey> &sort);
    const std::optional<SortKey> &sort() const { return m_sort; }
    // What the label reads, its parts joined by single spaces; empty without a sort.
    QString text() const;
    QToolButton *clearButton() const { return m_clear; }

private:
    void changeEvent(QEvent *event) override;
    void restyle();

    std::optional<SortKey> m_sort;
    QLabel *m_arrow;
    QLabel *m_column;
    QLabel *m_nulls;
    QToolButton *m_clear;
};

} // namespace vantorel
