#pragma once

#include "core/app/ShortcutAction.h"
#include "core/workspace/ComposerMode.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class QShortcut;

namespace vantorel {

class ComposerActions;

// The key that switches the composer to a mode.
Shortcut composerModeShortcut(ComposerMode mode);

// The Ask / SQL switch of the chat composer: two capsule segments, each with its title and
// its key, the workspace's mode selected. It follows the mode however it changes.
class ComposerModeSwitcher : public QWidget
{
    Q_OBJECT
public:
    // toolbar: under the docked composer and in the empty states; header: the assistant
    // pane's header, tighter.
    enum class Style { toolbar, header };

    ComposerModeSwitcher(ComposerActions &actions, Style style = Style::toolbar,
                         QWidget *parent = nullptr);

    QAbstractButton *segment(ComposerMode mode) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ComposerActions &m_actions;
    Style m_style;
    QList<QAbstractButton *> m_segments;
};

// Alt+Left and Alt+Right anywhere inside scope switch the composer's mode.
QList<QShortcut *> installComposerModeShortcuts(QWidget *scope, ComposerActions &actions);

} // namespace vantorel
