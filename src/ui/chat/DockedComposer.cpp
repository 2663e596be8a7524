#include "DockedComposer.h"

#include "ChatComposerBox.h"
#include "ComposerToolbar.h"

#include <QVBoxLayout>

namespace vantorel {

DockedComposer::DockedComposer(ComposerActions &actions, ModelContext *context,
                               const ConnectionTheme &theme, QWidget *parent)
    : QWidget(parent),
      m_box(new ChatComposerBox(actions, theme, false, this)),
      m_toolbar(new ComposerToolbar(actions, context, this))
{
    setObjectName(QStringLiteral("dockedComposer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // No alignment: each part takes the width up to its maximum, centred in the column.
    column->addWidget(m_box);
    column->addWidget(m_toolbar);
    // The box is drawn over the toolbar where they meet.
    m_box->raise();
    setColumnWidth(kColumnWidth);
}

void DockedComposer::setColumnWidth(int width)
{
    for (QWidget *part : {static_cast<QWidget *>(m_box), static_cast<QWidget *>(m_toolbar)}) {
        part->setMaximumWidth(width);
        part->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
}

} // namespace vantorel
