/*
 * Lays a translucent veil over the overlay's area while a connection opens, with a centred panel
 * holding the title, the name and Cancel. Resizing places the panel, and painting then reads that
 * position to put the coloured shadow around it, so the two methods share the panel's geometry.
 * The Cancel button and Escape both lead to cancel(), which runs the caller's callback and does
 * nothing else. The colour comes from the connection's theme through swatch().
 */
#include "ConnectingOverlay.h"

#include "core/kit/ConnectionTheme.h"
#include "core/store/Connection.h"
#include "ui/chat/RunningGradientBorder.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"
#include "ui/kit/KitText.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// Shared by the panel's surface, the running border and the shadow, so their corners follow the
// same curve.
constexpr double kPanelRadius = 24;

// The panel's own surface: the regular material and its hairline.
class OverlayPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The fill is 86 % opaque in dark mode and 90 % in light, so a trace of the shadow the overlay
    // painted underneath shows through.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = KitColors::isDark(this);
        const QColor material
            = KitColors::withOpacity(palette().color(QPalette::Window), dark ? 0.86 : 0.9);
        KitPainting::roundedRect(painter, rect(), kPanelRadius, material,
                                 KitColors::withOpacity(Qt::white, 0.12), 1);
    }
};

} // namespace

ConnectingOverlay::ConnectingOverlay(Connection &connection, std::function<void()> onCancel,
                                     QWidget *parent)
    : QWidget(parent), m_connection(&connection), m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("ConnectingOverlay"));
    // Escape arrives in keyPressEvent() only while the overlay or one of its children has the
    // keyboard focus, and nothing here calls setFocus().
    setFocusPolicy(Qt::StrongFocus);
    // Keeps mouse events that no widget of the overlay accepts, such as releases, from travelling
    // up to the parent.
    setAttribute(Qt::WA_NoMousePropagation);

    m_panel = new OverlayPanel(this);
    m_panel->setObjectName(QStringLiteral("ConnectingPanel"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(36, 36, 36, 36);
    column->setSpacing(16);
    m_title = new QLabel(QStringLiteral("Connecting…"), m_panel);
    m_title->setFont(KitFonts::system(KitFonts::kTitle3, QFont::DemiBold));
    m_title->setAlignment(Qt::AlignCenter);
    m_name = new QLabel(m_panel);
    // A name containing angle brackets is shown as typed, not read as markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setFont(KitFonts::system(12));
    m_name->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_name->palette();
    secondary.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(this)));
    m_name->setPalette(secondary);
    // One line: the panel keeps its width, a long name is shortened.
    m_name->setMaximumWidth(360);
    // The metrics need the font set above. Elision uses the label's maximum width, so the
    // shortened name fits, and the tooltip carries the full one.
    const QFontMetrics metrics(m_name->font());
    m_name->setText(metrics.elidedText(connection.name(), Qt::ElideRight, 360));
    m_name->setToolTip(KitText::toolTip(connection.name()));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_panel);
    m_cancel->setMinimumHeight(32);
    m_cancel->setMinimumWidth(96);
    connect(m_cancel, &QPushButton::clicked, this, &ConnectingOverlay::cancel);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addWidget(m_name, 0, Qt::AlignHCenter);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);

    m_border = new RunningGradientBorder(m_panel, swatch(), kPanelRadius, 2, 70);
    m_border->setObjectName(QStringLiteral("ConnectingBorder"));
}

// The pointer turns null when the connection is destroyed. A repaint after that looks up an empty
// theme ID instead of reading a dead object.
QColor ConnectingOverlay::swatch() const
{
    const QString themeID = m_connection ? m_connection->themeID() : QString();
    return KitColors::fromRGB(ConnectionTheme::lookup(themeID).swatchRGB);
}

void ConnectingOverlay::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

// Centres the panel at its preferred size: in a 1000 by 700 overlay, a 300 by 200 panel lands at
// (350, 250). If the overlay is smaller than the panel, the offsets turn negative and the panel is
// clipped on both sides.
void ConnectingOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size = m_panel->sizeHint();
    m_panel->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void ConnectingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    // The ultra-thin material: the home shows through, dimmed.
    painter.fillRect(rect(),
                     KitColors::withOpacity(palette().color(QPalette::Window), dark ? 0.72 : 0.66));
    const QColor tint = swatch();
    QRadialGradient wash(QRectF(rect()).center(), 420);
    wash.setColorAt(0, KitColors::withOpacity(tint, 0.18));
    wash.setColorAt(1, KitColors::withOpacity(tint, 0));
    painter.fillRect(rect(), wash);
    // The panel's shadow in its colour, 6 below, soft over 16.
    const QRectF panel = QRectF(m_panel->geometry()).translated(0, 6);
    // Eight stacked layers imitate a blur. They grow by 16 down to 2, each at 0.0275 opacity, so
    // only one covers the outermost ring while all eight overlap at the panel, adding up to about
    // 0.2.
    for (int step = 8; step >= 1; --step) {
        const double grow = step * 2.0;
        KitPainting::roundedRect(painter, panel.adjusted(-grow, -grow, grow, grow),
                                 kPanelRadius + grow, KitColors::withOpacity(tint, 0.22 / 8));
    }
}

// Ignoring auto-repeat makes a held Escape cancel once. Other keys, and Escape with a modifier,
// take the default handling.
void ConnectingOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
        && !event->isAutoRepeat()) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConnectingOverlay::mousePressEvent(QMouseEvent *event)
{
    // The whole overlay is its hit area: clicks stop here.
    event->accept();
}

Connection *ConnectingOverlay::connection() const
{
    return m_connection;
}

} // namespace vantorel
