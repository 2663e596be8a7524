#pragma once

#include "core/ai/AnyLLMProvider.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace vantorel {

class SelectionDot;

// One provider as a flat card: selection mark, logo, name (with "Runs on your subscription"
// under an agent) and, for a provider that needs a key, the "Get a key" link. A click anywhere
// on the card but the link chooses it.
class AISetupProviderRow : public QWidget
{
    Q_OBJECT
public:
    AISetupProviderRow(const AnyLLMProvider &provider, bool isAgent, QWidget *parent = nullptr);

    const QString &providerID() const { return m_providerID; }
    bool isSelected() const { return m_selected; }
    // Eases into the new look unless told not to (the sheet's first fill).
    void setSelected(bool selected, bool animated = true);
    QToolButton *keyLink() const { return m_keyLink; }

Q_SIGNALS:
    void chosen(const QString &providerID);
    void keyLinkClicked(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_providerID;
    bool m_selected = false;
    SelectionDot *m_dot;
    QToolButton *m_keyLink = nullptr;
    // 0 unselected … 1 selected; eases between the two.
    QVariantAnimation m_level;
};

// One line of status: a symbol (none when empty) and a text cut with "…" to the width it gets; the
// full text is its tooltip when asked.
class AISetupStatusLine : public QWidget
{
    Q_OBJECT
public:
    explicit AISetupStatusLine(QWidget *parent = nullptr);

    void setStatus(const QString &symbol, const QString &text, const QColor &color,
                   bool withToolTip);
    const QString &text() const { return m_text; }
    const QString &symbol() const { return m_symbol; }
    QString shownText() const;
    // How narrow the layout may squeeze it before its text is cut.
    void setSqueezableTo(int width) { m_squeezableTo = width; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int symbolWidth() const;

    QString m_symbol;
    QString m_text;
    QColor m_color;
    int m_squeezableTo = 48;
};

// The set-up's text tones; a toned label keeps its tone through a change of the palette
// (aiSetupRetone).
enum class AISetupTone { secondary, orange, red };
QLabel *aiSetupToned(const QString &text, double points, AISetupTone tone, QWidget *parent);
void aiSetupRetone(QWidget *root);

// A small link-styled button with the "arrow.up.forward.square" mark.
QToolButton *aiSetupLink(const QString &title, double points, QWidget *parent);

} // namespace vantorel
