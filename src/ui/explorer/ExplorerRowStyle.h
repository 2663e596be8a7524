#pragma once

#include "ui/kit/KitFonts.h"

#include <QFont>

class QListView;
class QPainter;
class QRectF;

namespace vantorel {

// The text styles and the selection backing shared by the explorer's rows and detail pane.
namespace ExplorerRowStyle {

constexpr double kCallout = KitFonts::kCallout;
constexpr double kCaption = KitFonts::kCaption;
constexpr double kCaption2 = KitFonts::kCaption2;
constexpr double kSubheadline = KitFonts::kSubheadline;
constexpr double kTitle = 22;
constexpr double kTitle3 = KitFonts::kTitle3;
constexpr qreal kSelectionRadius = 8;
constexpr double kSelectionOpacity = 0.2;

// The selected row's rounded rectangle in the accent colour at 20 %.
void paintSelection(QPainter &painter, const QRectF &rect, bool dark);

// A list of the explorer: rows of one height scrolled by the pixel on thin scrollers, without
// a frame, a backing, a selection, editing or focus of its own.
void setUpList(QListView &list);

} // namespace ExplorerRowStyle

} // namespace vantorel
