#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QColor>
#include <QImage>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace vantorel {

class ChatComposerBox;
class ComposerActions;
class ComposerModeSwitcher;
class ModelContext;
class ModelPickerMenu;
class QueryModeControl;

// The full-size chat while it has no message: the mode's title over the large composer on its
// glow and the mode switch, with the model menu and the query mode control in the bottom
// corner. In ask mode the block is centred; in SQL mode it sits so that the SQL input row's
// centre stays on the view's centre while the editor grows.
class WorkspaceChatEmpty : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBlockMaxWidth = 760;

    WorkspaceChatEmpty(ComposerActions &actions, ModelContext *context,
                       const ConnectionTheme &theme, QWidget *parent = nullptr);

    static QString titleFor(bool sqlMode);

    ChatComposerBox *box() const { return m_box; }
    QLabel *title() const { return m_title; }
    QWidget *block() const { return m_block; }
    ComposerModeSwitcher *modeSwitcher() const { return m_switcher; }
    ModelPickerMenu *modelMenu() const { return m_modelMenu; }
    QueryModeControl *queryModeControl() const { return m_queryMode; }
    // The glow's colour as drawn now (it fades to a new theme's).
    QColor glowColor() const { return m_glowColor; }

    void setTheme(const ConnectionTheme &theme);

Q_SIGNALS:
    // "Configure AI provider…" in the model menu.
    void configureRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showMode();
    void placeParts();
    QRect glowRect() const;

    ComposerActions &m_actions;
    QWidget *m_block;
    QLabel *m_title;
    ChatComposerBox *m_box;
    ComposerModeSwitcher *m_switcher;
    QWidget *m_corner;
    ModelPickerMenu *m_modelMenu;
    QueryModeControl *m_queryMode;
    QColor m_glowColor;
    QVariantAnimation *m_glowFade;
    // The blurred glow, made again only when its size or colour changes.
    QImage m_glow;
    bool m_placing = false;
};

} // namespace vantorel
