#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QToolButton;

namespace vantorel {

// A row of mutually exclusive segments, one checkable tool button each, at its natural size.
// The picker takes keyboard focus itself (Left and Right move the choice); its buttons take none.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedPicker(const QStringList &items, QWidget *parent = nullptr);

    int currentIndex() const;
    // Shows index as chosen (-1 for none) without reporting a pick.
    void setCurrentIndex(int index);
    // Draws the segment at index as that kit symbol; its item text stays its accessible name.
    void setSymbol(int index, const QString &symbol);
    QToolButton *button(int index) const;
    int count() const;

signals:
    // The user chose the segment at index; a segment that is already chosen reports nothing.
    void picked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void pick(int index);

    QButtonGroup *m_group;
    bool m_applying = false;
};

} // namespace vantorel
