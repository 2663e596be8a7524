#pragma once

#include "core/connections/DriverCardContent.h"
#include "ui/kit/KitImportButton.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace vantorel {

class DriverCard;

// The first screen of a new connection: a heading, one card per engine and the shortcuts to
// the sample database and to importing from TablePlus. It only reports what was chosen.
class DriverPickerView : public QWidget
{
    Q_OBJECT
public:
    DriverPickerView(const QString &title, const QString &subtitle,
                     std::function<void(DatabaseEngine)> onSelect, std::function<void()> onDemo,
                     std::function<void()> onTablePlus, const QList<DatabaseEngine> &engines,
                     QWidget *parent = nullptr);

    QList<DriverCard *> cards() const { return m_cards; }
    QGridLayout *grid() const { return m_grid; }
    KitImportButton *demoButton() const { return m_demo; }
    // The TablePlus entry while TablePlus is installed; null otherwise.
    KitImportButton *tablePlusButton() const { return m_tablePlus; }
    std::optional<qint64> pgCount() const { return m_pgCount; }

    static constexpr int kColumns = 4;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildTablePlusEntry();

    std::function<void(DatabaseEngine)> m_onSelect;
    std::function<void()> m_onTablePlus;
    QList<DriverCard *> m_cards;
    QGridLayout *m_grid = nullptr;
    QVBoxLayout *m_shortcuts = nullptr;
    KitImportButton *m_demo = nullptr;
    QPointer<KitImportButton> m_tablePlus;
    std::optional<qint64> m_pgCount;
};

// One engine's card of the picker; an engine that is not offered yet ignores the pointer.
class DriverCard : public QAbstractButton
{
    Q_OBJECT
public:
    DriverCard(DatabaseEngine engine, std::function<void()> action, QWidget *parent = nullptr);

    DatabaseEngine engine() const { return m_engine; }
    const DriverCardContent &content() const { return m_content; }
    bool isHovering() const { return m_hovering; }
    // The fill's and the border's opacity the card is heading for.
    double backgroundOpacity() const;
    double borderOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);

    DatabaseEngine m_engine;
    DriverCardContent m_content;
    bool m_hovering = false;
    QVariantAnimation m_fade; // 0 at rest, 1 while hovered
};

} // namespace vantorel
