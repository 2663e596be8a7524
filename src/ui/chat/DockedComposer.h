#pragma once

#include "core/kit/ConnectionTheme.h"

#include <QWidget>

namespace vantorel {

class ChatComposerBox;
class ComposerActions;
class ComposerToolbar;
class ModelContext;

// The composer under a chat's transcript: the docked box over its toolbar, both at most the
// column's width and centred.
class DockedComposer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 720;

    DockedComposer(ComposerActions &actions, ModelContext *context, const ConnectionTheme &theme,
                   QWidget *parent = nullptr);

    ChatComposerBox *box() const { return m_box; }
    ComposerToolbar *toolbar() const { return m_toolbar; }
    void setColumnWidth(int width);

private:
    ChatComposerBox *m_box;
    ComposerToolbar *m_toolbar;
};

} // namespace vantorel
