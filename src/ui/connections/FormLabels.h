#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

class QPushButton;

namespace vantorel {

// The labels of the connection forms: plain text only, so a name or path is never markup.
namespace FormLabels {

// The caption above a control: caption style, medium weight, secondary colour.
QLabel *caption(const QString &text);
// Plain text in the given font, in the secondary colour when asked, wrapping when asked.
QLabel *text(const QString &text, const QFont &font, bool secondary, bool wraps);
// Red caption text under a field saying why its value is refused; hidden until it has one.
QLabel *fieldReason(const QString &objectName);
// A standard "Choose…" button.
QPushButton *chooseButton();
// Makes sure the connection editor's images and symbols are registered.
void registerResources();

} // namespace FormLabels

} // namespace vantorel
