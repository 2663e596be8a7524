#pragma once

#include <QColor>
#include <QWidget>

namespace vantorel {

class ChatTranscript;
// The full-size chat's own background, which the composer's backdrop fades to.
QColor fullSizeChatBackground(bool dark);

class DockedComposer;

// The full-size chat once it has messages: the transcript fills the view and the docked
// composer floats over its lower edge on a gradient, so the transcript fades out under it.
class WorkspaceChatDocked : public QWidget
{
    Q_OBJECT
public:
    // Both are taken over.
    WorkspaceChatDocked(ChatTranscript *transcript, DockedComposer *composer,
                        QWidget *parent = nullptr);

    ChatTranscript *transcript() const { return m_transcript; }
    DockedComposer *composer() const { return m_composer; }
    // The floating section around the composer.
    QWidget *section() const { return m_section; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSection();

    ChatTranscript *m_transcript;
    DockedComposer *m_composer;
    QWidget *m_section;
};

} // namespace vantorel
