#pragma once

#include "JSONTextView.h"

#include <QWidget>

namespace vantorel {

// A piece of text shown as read-only, pretty-printed, syntax-coloured JSON on a rounded
// background. Text that is not JSON is shown unchanged.
class JSONTreeView : public QWidget
{
    Q_OBJECT
public:
    explicit JSONTreeView(const QString &raw = QString(), QWidget *parent = nullptr);

    QString raw() const { return m_raw; }
    void setRaw(const QString &raw);
    JSONTextView *textView() const { return m_textView; }

    static std::optional<QString> prettyPrinted(const QString &raw)
    {
        return JSONLayout::prettyPrinted(raw);
    }
    static std::optional<HighlightedJSON> highlightedJSON(const QString &raw)
    {
        return JSONLayout::highlightedJSON(raw);
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_raw;
    JSONTextView *m_textView;
};

} // namespace vantorel
