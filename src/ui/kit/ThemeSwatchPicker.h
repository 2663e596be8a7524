#pragma once

#include "KitPopup.h"
#include "core/kit/ConnectionTheme.h"

#include <QAbstractButton>
#include <QPointer>

namespace vantorel {

class ThemeSwatchCell;

// Picks a connection's colour theme: the current swatch and name, opening a palette of the
// eight themes below it.
class ThemeSwatchPicker : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    explicit ThemeSwatchPicker(const QString &selection, QWidget *parent = nullptr);
    ~ThemeSwatchPicker() override;

    QString selection() const { return m_selection; }
    void setSelection(const QString &selection);
    bool isShowing() const { return m_showing; }
    // The theme the closed picker shows: the stored id looked up, so the default for an
    // unknown id.
    ConnectionTheme shownTheme() const { return ConnectionTheme::lookup(m_selection); }
    KitPopup *palettePopup() const { return m_popup; }
    QList<ThemeSwatchCell *> cells() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kColumns = 4;

signals:
    // Written on every pick, also when the picked theme was already selected.
    void selectionChanged(const QString &selection);
    void showingChanged(bool showing);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setShowing(bool showing);
    void pick(const QString &id);

    QString m_selection;
    bool m_showing = false;
    QPointer<KitPopup> m_popup;
};

// One swatch of the palette; ringed when it is the stored theme.
class ThemeSwatchCell : public QAbstractButton
{
    Q_OBJECT
public:
    ThemeSwatchCell(const QString &themeID, bool ringed, QWidget *parent = nullptr);

    QString themeID() const { return m_themeID; }
    // Width of the accent ring: 2.5 on the selected theme, 0 elsewhere.
    qreal ringWidth() const { return m_ringed ? 2.5 : 0; }

    static constexpr int kSwatch = 30;
    static constexpr int kRingInset = 3;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_themeID;
    bool m_ringed;
};

} // namespace vantorel
