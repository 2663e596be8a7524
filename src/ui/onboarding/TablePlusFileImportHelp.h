#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace vantorel {

// The help card beside the TablePlus import: "Export from TablePlus" and the given steps in
// order, drawn in the given ink.
class TablePlusFileImportHelp : public QWidget
{
    Q_OBJECT
public:
    TablePlusFileImportHelp(const QColor &ink, const QStringList &steps, QWidget *parent = nullptr);

    QColor ink() const { return m_ink; }
    void setInk(const QColor &ink);
    const QStringList &steps() const { return m_steps; }
    static QString title() { return QStringLiteral("Export from TablePlus"); }

    // The card's own size; it is drawn scaled down, whole, in a smaller frame.
    static constexpr QSize kNaturalSize {560, 380};
    QSize sizeHint() const override { return kNaturalSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ink;
    QStringList m_steps;
};

} // namespace vantorel
