#pragma once

#include "core/kit/ConnectionTheme.h"
#include "core/store/ChartSpec.h"
#include "core/store/ModelContext.h"
#include "ui/boards/AddToBoardPopover.h"
#include "ui/kit/KitPopup.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace vantorel {

class Board;

// The "Pin to board" capsule of result cards and charts. A click opens its own add-to-board
// popover below it, built afresh each time; a click outside or Escape closes it and nothing
// is called. Without a context of its own it uses the store of the workspace it is shown in.
class PinToBoardButton : public QAbstractButton
{
    Q_OBJECT
public:
    PinToBoardButton(ModelContext *context, const QUuid &connectionID, const QString &sql,
                     const std::optional<ChartSpec> &chartSpec, const QString &defaultName,
                     const ConnectionTheme &theme, std::function<void(Board *)> onAdded,
                     QWidget *parent = nullptr);
    ~PinToBoardButton() override;

    bool isShowingPopover() const { return m_popup; }
    AddToBoardPopover *popover() const { return m_popover; }
    KitPopup *popup() const { return m_popup; }
    bool isHovering() const { return m_hovering; }
    // The capsule's fill opacity as drawn now (0.06 at rest, 0.10 under the pointer).
    double fillOpacity() const { return m_fillOpacity; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr double kRestOpacity = 0.06;
    static constexpr double kHoverOpacity = 0.10;
    static constexpr int kFadeMS = 120;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);
    void showPopover();
    void hidePopover();
    ModelContext *context() const;

    QPointer<ModelContext> m_context;
    QUuid m_connectionID;
    QString m_sql;
    std::optional<ChartSpec> m_chartSpec;
    QString m_defaultName;
    ConnectionTheme m_theme;
    std::function<void(Board *)> m_onAdded;
    bool m_hovering = false;
    double m_fillOpacity = kRestOpacity;
    QVariantAnimation *m_fade;
    QPointer<KitPopup> m_popup;
    QPointer<AddToBoardPopover> m_popover;
};

} // namespace vantorel
