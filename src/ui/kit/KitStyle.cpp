/*
 * Gives the application the Fusion style with a light or dark palette and keeps that palette in
 * step with the desktop. apply installs the style and the first palette; followDesktop adds an
 * event filter to the application that later replaces the palette alone. The filter answers a
 * palette or theme change by queueing an update, which picks the scheme and sets the palette if it
 * differs. Setting a palette causes such changes itself, so DesktopFollower's flags and
 * comparisons keep the updates from feeding themselves.
 */
#include "KitStyle.h"

#include "KitColors.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <optional>

namespace vantorel {

QPalette KitStyle::palette(Scheme scheme)
{
    const bool dark = scheme == Scheme::Dark;
    QPalette p;
    // All includes the Disabled group, so the disabled colours further down must be set after
    // these or they would be overwritten.
    const auto set = [&](QPalette::ColorRole role, const QColor &color) {
        p.setColor(QPalette::All, role, color);
    };
    const QColor text = dark ? QColor(223, 223, 223) : QColor(38, 38, 38);
    const QColor accent = KitColors::accent(dark);
    set(QPalette::Window, dark ? QColor(36, 36, 38) : QColor(236, 236, 236));
    set(QPalette::WindowText, text);
    set(QPalette::Base, dark ? QColor(30, 30, 30) : QColor(255, 255, 255));
    set(QPalette::AlternateBase, dark ? QColor(44, 44, 46) : QColor(244, 245, 245));
    set(QPalette::Text, text);
    set(QPalette::Button, dark ? QColor(58, 58, 60) : QColor(250, 250, 250));
    set(QPalette::ButtonText, text);
    set(QPalette::BrightText, Qt::white);
    set(QPalette::ToolTipBase, dark ? QColor(50, 50, 52) : QColor(255, 255, 240));
    set(QPalette::ToolTipText, text);
    set(QPalette::PlaceholderText, dark ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 75));
    set(QPalette::Highlight, accent);
    set(QPalette::HighlightedText, Qt::white);
    set(QPalette::Link, accent);
    set(QPalette::Light, dark ? QColor(70, 70, 72) : QColor(255, 255, 255));
    set(QPalette::Midlight, dark ? QColor(60, 60, 62) : QColor(225, 225, 225));
    set(QPalette::Mid, dark ? QColor(48, 48, 50) : QColor(190, 190, 190));
    set(QPalette::Dark, dark ? QColor(20, 20, 20) : QColor(160, 160, 160));
    set(QPalette::Shadow, QColor(0, 0, 0));
    const QColor disabledText = dark ? QColor(120, 120, 120) : QColor(160, 160, 160);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // A push button that cannot be pressed sinks towards the window, so beside an enabled one
    // it reads as off by more than its label.
    p.setColor(QPalette::Disabled, QPalette::Button,
               dark ? QColor(44, 44, 46) : QColor(242, 242, 242));
    return p;
}

namespace {

// Fusion draws a menu's separator and a check box's frame in shades of the window colour,
// lost on a dark window; both take the palette's text colour, faint, in either scheme.
class KitMenuStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    // The base style draws first and the faint frame goes on top. With keyboard focus the frame is
    // left out, so that it does not cover the base style's sign of focus.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool focusRing
            = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        if (element != PE_IndicatorCheckBox || focusRing)
            return;
        // Over Fusion's own frame, where it draws it.
        const bool enabled = option->state & State_Enabled;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Half a unit puts the line, 1 wide, on pixel centres, and the rectangle is 1 smaller to
        // make up for the pen: a box 14 wide from 0 is outlined from 0.5 to 13.5 and fills pixels
        // 0 to 13.
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(KitColors::withOpacity(option->palette.color(QPalette::WindowText),
                                               enabled ? 0.45 : 0.2));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // Only a separator without text is drawn here. A titled one, an ordinary item or another
        // type of option, for which the cast gives null, goes to the base style.
        if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator
            || !item->text.isEmpty()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        constexpr int margin = 5;
        // QRect::center() is in whole numbers, so the half again puts the line on a row of pixel
        // centres and keeps it sharp.
        const qreal y = item->rect.center().y() + 0.5;
        painter->save();
        painter->setPen(KitStyle::menuSeparatorColor(item->palette));
        painter->drawLine(QPointF(item->rect.left() + margin, y),
                          QPointF(item->rect.right() - margin, y));
        painter->restore();
    }
};

} // namespace

QColor KitStyle::menuSeparatorColor(const QPalette &palette)
{
    return KitColors::withOpacity(palette.color(QPalette::WindowText), 0.2);
}

void KitStyle::apply(QApplication &app, Scheme scheme)
{
    // create returns null when there is no such style; the current one then stays and only the
    // palette changes. The proxy takes ownership of fusion, and the application takes the proxy.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(new KitMenuStyle(fusion));
    app.setPalette(palette(scheme));
}

KitStyle::Scheme KitStyle::systemScheme(const QApplication &app)
{
    return KitColors::isDark(app.palette()) ? Scheme::Dark : Scheme::Light;
}

// The application's palette changes twice during the call, to the empty one and back, and both can
// send palette events. DesktopFollower therefore sets m_applying before it calls this.
KitStyle::Scheme KitStyle::desktopScheme(QApplication &app)
{
    // A palette with no role of its own resolves wholly against the platform theme's, which
    // our full palette otherwise hides.
    const QPalette kept = app.palette();
    QPalette empty;
    empty.setResolveMask(0);
    app.setPalette(empty);
    const Scheme scheme = systemScheme(app);
    app.setPalette(kept);
    return scheme;
}

namespace {

class DesktopFollower : public QObject
{
public:
    static constexpr const char *kName = "vantorel.kit.desktopFollower";

    explicit DesktopFollower(QApplication &app) : QObject(&app), m_app(app)
    {
        setObjectName(QLatin1String(kName));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_applying)
            return false;
        if (event->type() == QEvent::ApplicationPaletteChange && watched == &m_app) {
            const auto scheme = KitStyle::systemScheme(m_app);
            // A palette other than ours came from elsewhere: its lightness picks the scheme, and
            // ours is set over it. When ours is already in place nothing is queued.
            if (m_app.palette() != KitStyle::palette(scheme))
                applyLater(scheme);
        } else if (event->type() == QEvent::ThemeChange && watched->isWindowType()) {
            // No scheme is given, because the application's palette is normally ours and does not
            // tell what the desktop now uses; desktopScheme finds out when the update runs.
            applyLater(std::nullopt);
        }
        return false;
    }

private:
    // Applied from the event loop, not inside the change that is being delivered; a theme
    // change reaches every window, so the first one decides and the rest find it done.
    void applyLater(std::optional<KitStyle::Scheme> scheme)
    {
        // With three windows, the first theme change queues the update and the other two return
        // here. A request that carries a scheme likewise keeps later ones out until it has run.
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this, scheme] {
                // Cleared as the update starts, so a later change can queue another. m_applying
                // then covers both desktopScheme and setPalette, as each changes the palette.
                m_pending = false;
                m_applying = true;
                const auto chosen = scheme ? *scheme : KitStyle::desktopScheme(m_app);
                if (m_app.palette() != KitStyle::palette(chosen))
                    m_app.setPalette(KitStyle::palette(chosen));
                m_applying = false;
            },
            Qt::QueuedConnection);
    }

    QApplication &m_app;
    bool m_applying = false;
    bool m_pending = false;
};

} // namespace

void KitStyle::followDesktop(QApplication &app)
{
    // The name marks the follower as installed; a second call would otherwise add another filter
    // handling the same events. The application owns the follower, so its reference m_app stays
    // valid.
    if (app.findChild<QObject *>(QLatin1String(DesktopFollower::kName), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new DesktopFollower(app));
}

} // namespace vantorel
