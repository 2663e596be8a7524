#include "DockedComposer.h"

#include "ChatComposerBox.h"
#include "ComposerToolbar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// A row holding part as wide as it may be, centred: the spacers on both sides take only what
// the part's maximum width leaves.
QHBoxLayout *centred(QWidget *part)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(part, 1000);
    row->addStretch(1);
    return row;
}

} // namespace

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
    column->addLayout(centred(m_box));
    column->addLayout(centred(m_toolbar));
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
