#pragma once

#include "core/kit/KitOption.h"

#include "KitPopup.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>
#include <optional>

namespace vantorel {

class KitSelectRow;

// A compact drop-down selector: a chip with the current title and a chevron; a click opens
// a list of the options below it, with an optional action row at the end.
class KitSelect : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    KitSelect(const QList<KitOption> &options, const QVariant &selection,
              std::optional<int> width = std::nullopt, QWidget *parent = nullptr);
    ~KitSelect() override;

    const QList<KitOption> &options() const { return m_options; }
    void setOptions(const QList<KitOption> &options);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);
    std::optional<int> fixedWidth() const { return m_width; }
    // The action row is shown only when both a title and an action are set.
    void setAction(const std::optional<QString> &title, const std::optional<QString> &icon,
                   std::function<void()> action);

    QString currentTitle() const;
    bool isOpen() const { return m_open; }
    // The open list, for as long as it is open.
    KitPopup *popup() const { return m_popup; }
    QList<KitSelectRow *> rows() const;
    KitSelectRow *actionRow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double kTitlePoints = 12.5;

signals:
    void selectionChanged(const QVariant &selection);
    void openChanged(bool open);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void toggle();
    void setOpen(bool open);
    void showPopup();
    void choose(const QVariant &value);
    void runAction();
    qreal rowWidth() const;

    QList<KitOption> m_options;
    QVariant m_selection;
    std::optional<int> m_width;
    std::optional<QString> m_actionTitle;
    std::optional<QString> m_actionIcon;
    std::function<void()> m_action;
    bool m_open = false;
    QPointer<KitPopup> m_popup;
};

// One row of the open list: an option with its checkmark, or the action row.
class KitSelectRow : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Kind { Option, Action };
    KitSelectRow(Kind kind, const QString &title, const QString &symbol, bool checked,
                 int minimumWidth, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const { return m_title; }
    bool isChecked() const { return m_checked; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QString m_title;
    QString m_symbol;
    bool m_checked;
    int m_minimumWidth;
};

} // namespace vantorel
