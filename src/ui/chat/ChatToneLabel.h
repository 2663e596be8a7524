#pragma once

#include <QLabel>

namespace vantorel {

// Outside text as plain text in one of the label tones, re-tinted when the palette turns
// between light and dark. Single-line it shows what fits and ends the rest with "…".
class ChatToneLabel : public QLabel
{
    Q_OBJECT
public:
    enum class Tone { primary, secondary, tertiary };

    ChatToneLabel(Tone tone, const QFont &font, QWidget *parent = nullptr);

    // The whole text, also when the label shows it cut short.
    QString fullText() const { return m_text; }
    void setFullText(const QString &text);
    Tone tone() const { return m_tone; }
    void setSingleLine(bool singleLine);

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTone();
    void applyText();

    Tone m_tone;
    QString m_text;
    bool m_singleLine = false;
};

} // namespace vantorel
