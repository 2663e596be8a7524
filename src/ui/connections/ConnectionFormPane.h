#pragma once

#include "core/connections/ConnectionFormParts.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace vantorel {

class ConnectionFormFields;
class ConnectionPreview;

// The connection form page: a title, a subtitle, the host's import bar, the fields, the host's
// status row and action row (under the scrolling part when the pane scrolls), over a
// decorative card of the connection being described. It owns
// no values: everything it edits belongs to the host.
class ConnectionFormPane : public QWidget
{
    Q_OBJECT
public:
    struct HostViews
    {
        QWidget *importBar = nullptr;
        QWidget *status = nullptr;
        QWidget *actions = nullptr;
    };

    ConnectionFormPane(const QString &title, const QString &subtitle, ConnectionFormValues *values,
                       const ConnectionFormParts &parts, bool scrolls, const HostViews &hostViews,
                       QWidget *parent = nullptr);

    ConnectionFormFields *fields() const { return m_fields; }
    ConnectionPreview *preview() const { return m_preview; }
    // The scroll area holding the column; null when the pane does not scroll.
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *column() const { return m_column; }
    // Under the scroll area, the host's status row and action row; null when the pane does
    // not scroll.
    QWidget *footer() const { return m_footer; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

    static constexpr int kLeadingInset = 52;
    static constexpr int kColumnWidth = 470;
    // Between the form column and the card beside it.
    static constexpr int kPreviewGap = 12;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildColumn(const QString &title, const QString &subtitle, const HostViews &hostViews);
    QWidget *buildFooter(const HostViews &hostViews);
    void updatePreview();
    void placePreview();

    ConnectionFormValues *m_values;
    ConnectionFormParts m_parts;
    ConnectionPreview *m_preview = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_footer = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    ConnectionFormFields *m_fields = nullptr;
};

} // namespace vantorel
