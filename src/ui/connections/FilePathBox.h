#pragma once

#include <QWidget>

namespace vantorel {

// A one-line box showing a path (or a placeholder) in monospaced text, shortened in the middle
// so that its start and its file name stay visible.
class FilePathBox : public QWidget
{
    Q_OBJECT
public:
    explicit FilePathBox(const QString &placeholder, QWidget *parent = nullptr);

    // The text to show; empty shows the placeholder in the secondary colour.
    void setText(const QString &text);
    QString text() const { return m_text; }
    bool showsPlaceholder() const { return m_text.isEmpty(); }
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_placeholder;
    QString m_text;
};

} // namespace vantorel
