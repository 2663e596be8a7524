/*
 * Floats the composer's section over a transcript that fills the view. The section's height comes
 * from its own layout, so it is placed again on a resize of the view and, through an event filter,
 * when that layout asks for a new size. Both ways end in placeSection, which keeps the section on
 * the bottom edge.
 */
#include "WorkspaceChatDocked.h"

#include "ChatTranscript.h"
#include "DockedComposer.h"

#include "ui/kit/KitColors.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kSectionPaddingH = 20;
constexpr int kSectionPaddingTop = 40;
constexpr int kSectionPaddingBottom = 14;

// The composer's backdrop: clear at its top, the view's background from halfway down.
class FadingSection : public QWidget
{
public:
    explicit FadingSection(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dockedComposerSection"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor background = fullSizeChatBackground(KitColors::isDark(this));
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, KitColors::withOpacity(background, 0));
        // In a section 200 high the colour runs from clear at 0 to opaque at 100 and stays opaque
        // to 200.
        gradient.setColorAt(0.5, background);
        gradient.setColorAt(1, background);
        QPainter(this).fillRect(rect(), gradient);
    }
};

} // namespace

QColor fullSizeChatBackground(bool dark)
{
    return dark ? QColor::fromRgbF(0.13f, 0.13f, 0.13f) : QColor(Qt::white);
}

WorkspaceChatDocked::WorkspaceChatDocked(ChatTranscript *transcript, DockedComposer *composer,
                                         QWidget *parent)
    : QWidget(parent), m_transcript(transcript), m_composer(composer),
      m_section(new FadingSection(this))
{
    setObjectName(QStringLiteral("workspaceChatTranscriptLayout"));
    transcript->setParent(this);
    auto *column = new QVBoxLayout(m_section);
    column->setContentsMargins(kSectionPaddingH, kSectionPaddingTop, kSectionPaddingH,
                               kSectionPaddingBottom);
    composer->setParent(m_section);
    column->addWidget(composer);
    m_section->installEventFilter(this);
    // The section became a child before the transcript did, so without this the transcript would
    // lie over the composer.
    m_section->raise();
}

bool WorkspaceChatDocked::eventFilter(QObject *watched, QEvent *event)
{
    // The composer grew or shrank (more lines, the suggestions list).
    if (watched == m_section && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &WorkspaceChatDocked::placeSection, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void WorkspaceChatDocked::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_transcript->setGeometry(rect());
    placeSection();
}

void WorkspaceChatDocked::placeSection()
{
    // Capped at the view's height: a section that wants 300 in a view 200 high gets 200 at y 0,
    // not a top edge at -100.
    const int height = std::min(this->height(), m_section->sizeHint().height());
    m_section->setGeometry(0, this->height() - height, width(), height);
}

} // namespace vantorel
