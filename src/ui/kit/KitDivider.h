#pragma once

#include <QWidget>

namespace vantorel {

// A one-pixel hairline in the separator colour of the current appearance, across its parent
// (horizontal) or down it (vertical). It paints from the palette it is drawn with, so it
// follows a change of appearance without being told.
class KitDivider : public QWidget
{
public:
    explicit KitDivider(QWidget *parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vantorel
