#pragma once

#include <QIcon>
#include <QToolButton>

class QMenu;

namespace vantorel {

// The face of the chat's small menus (query mode, model): a borderless button showing a symbol
// and a text in the caption font and the secondary colour, at its ideal size, whose menu opens
// on press. The text is drawn as given (no "&" shortcut marks).
class ChatMenuButton : public QToolButton
{
    Q_OBJECT
public:
    ChatMenuButton(const QString &symbol, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString label() const { return m_label; }
    QMenu *popupMenu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The mark of a menu item: "checkmark" when checked, else a blank of the same size, so
    // the texts of checked and unchecked items line up.
    static QIcon markIcon(bool checked);
    // A section title: Fusion draws no titles for QMenu sections, so it is a disabled item.
    static QAction *addTitle(QMenu &menu, const QString &title);

protected:
    void setLabel(const QString &label);
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    QString m_label;
    QMenu *m_menu;
    bool m_hovering = false;
};

} // namespace vantorel
