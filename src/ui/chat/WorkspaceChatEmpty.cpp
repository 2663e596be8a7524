/*
 * Builds the block of title, composer and mode switch plus the corner controls, and places them by
 * hand because the block's position depends on the composer mode. A resize, a layout request or a
 * mode change leads to placeParts, which sizes the block, activates its layout and only then works
 * out where it goes. The glow is painted by this widget behind the block from a cached image.
 * Moves, resizes and fade steps just drop that image, and the next paint makes it again.
 */
#include "WorkspaceChatEmpty.h"

#include "ChatComposerBox.h"
#include "ComposerModeSwitcher.h"
#include "ModelPickerMenu.h"
#include "QueryModeControl.h"

#include "core/chat/ComposerActions.h"
#include "core/workspace/WorkspaceState.h"
#include "ui/editor/SQLEditor.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr double kTitlePoints = 22;
constexpr int kBlockSpacing = 22;
constexpr int kTitleBottom = 18;
constexpr int kBlockPaddingH = 24;
constexpr int kCornerPaddingH = 20;
constexpr int kCornerPaddingBottom = 14;
constexpr int kCornerSpacing = 10;
constexpr double kGlowOpacity = 0.16;
constexpr int kGlowInset = 6;
constexpr int kGlowBlur = 22;
constexpr double kGlowRadius = 24;
constexpr int kGlowFadeMs = 450;

// A rounded rect blurred by drawing it small and scaling it up smoothly: the bilinear ramp of
// the upscale is the soft edge. Cheap enough to redo for each step of a colour fade.
QImage blurredRoundedRect(const QSize &rectSize, double radius, const QColor &color, int blur)
{
    // The image leaves 2 * blur of room on each side for the soft edge. With a blur of 22 the
    // scale is 1/11, so a 704 by 110 rect gives a full size of 792 by 198, drawn at about 72 by 18
    // with the shape 4 pixels in from the edges.
    const QSize full = rectSize + QSize(4 * blur, 4 * blur);
    const double scale = 1.0 / std::max(2, blur / 2);
    const QSize small(std::max(1, int(full.width() * scale)),
                      std::max(1, int(full.height() * scale)));
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is scaled.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape(2 * blur * scale, 2 * blur * scale, rectSize.width() * scale,
                           rectSize.height() * scale);
        KitPainting::roundedRect(painter, shape, radius * scale, color);
    }
    return image.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

WorkspaceChatEmpty::WorkspaceChatEmpty(ComposerActions &actions, ModelContext *context,
                                       const ConnectionTheme &theme, QWidget *parent)
    : QWidget(parent),
      m_actions(actions),
      m_block(new QWidget(this)),
      m_title(new QLabel(m_block)),
      m_box(new ChatComposerBox(actions, theme, true, m_block)),
      m_switcher(new ComposerModeSwitcher(actions, ComposerModeSwitcher::Style::toolbar, m_block)),
      m_corner(new QWidget(this)),
      m_glowColor(KitColors::fromRGB(theme.swatchRGB)),
      m_glowFade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("workspaceChatEmpty"));
    m_block->setObjectName(QStringLiteral("workspaceChatEmptyBlock"));
    m_title->setObjectName(QStringLiteral("workspaceChatTitle"));
    m_title->setFont(KitFonts::system(kTitlePoints));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(0, 0, 0, kTitleBottom);
    auto *column = new QVBoxLayout(m_block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kBlockSpacing);
    column->addWidget(m_title);
    column->addWidget(m_box);
    column->addWidget(m_switcher, 0, Qt::AlignHCenter);
    m_block->installEventFilter(this);
    m_box->installEventFilter(this);

    // The menu does not change the model itself: its choice goes through the actions, whose
    // modelChanged signal, connected below, sets what the menu shows. A change made elsewhere
    // reaches it the same way.
    m_modelMenu = new ModelPickerMenu(
        actions.currentProviderID(), actions.currentModelID(),
        [this](const QString &providerID, const QString &modelID) {
            m_actions.selectModel(providerID, modelID);
        },
        [this] { Q_EMIT configureRequested(); }, m_corner);
    // The state must already be owned by a shared pointer, or shared_from_this throws.
    m_queryMode = new QueryModeControl(actions.state().shared_from_this(), context, m_corner);
    auto *corner = new QHBoxLayout(m_corner);
    corner->setContentsMargins(0, 0, 0, 0);
    corner->setSpacing(kCornerSpacing);
    corner->addWidget(m_modelMenu, 0, Qt::AlignVCenter);
    corner->addWidget(m_queryMode, 0, Qt::AlignVCenter);
    m_corner->installEventFilter(this);

    m_glowFade->setDuration(kGlowFadeMs);
    m_glowFade->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step stores the colour being drawn, so a theme set in mid-fade can start from it, and
    // drops the cached image, which holds the old colour.
    connect(m_glowFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_glowColor = value.value<QColor>();
        m_glow = QImage();
        update();
    });
    connect(&actions.state(), &WorkspaceState::composerModeChanged, this,
            &WorkspaceChatEmpty::showMode);
    connect(&actions, &ComposerActions::modelChanged, this, [this] {
        m_modelMenu->setCurrent(m_actions.currentProviderID(), m_actions.currentModelID());
    });
    // Comes last because placing the parts reads the block's layout and the corner's size hint,
    // which need the widgets made above.
    showMode();
}

QString WorkspaceChatEmpty::titleFor(bool sqlMode)
{
    return sqlMode ? QStringLiteral("Ok OG, show me your SQL")
                   : QStringLiteral("What can I find in your data?");
}

void WorkspaceChatEmpty::setTheme(const ConnectionTheme &theme)
{
    m_box->setTheme(theme);
    const QColor target = KitColors::fromRGB(theme.swatchRGB);
    // An equal colour is not enough to stop here while a fade runs. If a fade from A to B has just
    // begun and A is set again, the drawn colour may still be A, yet the old fade would go on to
    // B.
    if (target == m_glowColor && m_glowFade->state() != QAbstractAnimation::Running)
        return;
    m_glowFade->stop();
    m_glowFade->setStartValue(m_glowColor);
    m_glowFade->setEndValue(target);
    m_glowFade->start();
}

void WorkspaceChatEmpty::showMode()
{
    m_title->setText(titleFor(m_actions.state().composerMode() == ComposerMode::sql));
    placeParts();
}

// Placement is queued so that it does not change geometry inside the layout's own event. The box's
// moves and resizes only make the glow stale, as its place and size come from the box. Events are
// passed on in every case.
bool WorkspaceChatEmpty::eventFilter(QObject *watched, QEvent *event)
{
    // The editor growing, the suggestions showing, a mode change: the block's height changed.
    if (event->type() == QEvent::LayoutRequest && (watched == m_block || watched == m_corner))
        QMetaObject::invokeMethod(this, &WorkspaceChatEmpty::placeParts, Qt::QueuedConnection);
    if (watched == m_box && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        m_glow = QImage();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceChatEmpty::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

// The block at its width and height, then moved: centred in ask mode; in SQL mode so that the
// input row's centre is the view's centre, as far as the block still fits.
void WorkspaceChatEmpty::placeParts()
{
    // A call made while the parts are being placed is dropped. The calls queued by the event
    // filter run later and are not lost to this.
    if (m_placing)
        return;
    m_placing = true;
    // A view 1000 wide gives a block of 760 at x 120; one 500 wide gives 452 at x 24. Below 48 the
    // width stays at 0 rather than going negative.
    const int width = std::min(kBlockMaxWidth, std::max(0, this->width() - 2 * kBlockPaddingH));
    // The title wraps, so the height depends on the width. A layout with no height for width
    // answers -1, and the size hint is used instead.
    const int height = m_block->layout()->heightForWidth(width) > 0
        ? m_block->layout()->heightForWidth(width)
        : m_block->sizeHint().height();
    const int x = (this->width() - width) / 2;
    m_block->setGeometry(x, 0, width, height);
    // The children must have their final places now, because the SQL row's position is read below.
    m_block->layout()->activate();
    int y = (this->height() - height) / 2;
    if (m_actions.state().composerMode() == ComposerMode::sql) {
        QWidget *row = m_box->sqlEditor()->parentWidget();
        const int rowCentre = row->mapTo(m_block, row->rect().center()).y();
        // In a view 800 high with the row's centre 250 down the block, y is 400 - 250 = 150, which
        // puts that centre at 400.
        y = this->height() / 2 - rowCentre;
    }
    // A y of -50 becomes 0, and a block near the bottom is moved up until it fits. For a block
    // taller than the view the upper limit is 0, which pins it to the top and keeps the clamp's
    // bounds in order.
    y = std::clamp(y, 0, std::max(0, this->height() - height));
    m_block->move(x, y);

    const QSize corner = m_corner->sizeHint();
    m_corner->setGeometry(this->width() - kCornerPaddingH - corner.width(),
                          this->height() - kCornerPaddingBottom - corner.height(), corner.width(),
                          corner.height());
    // Moving the block sends the box no move event of its own, so the glow has to be dropped here
    // as well.
    m_glow = QImage();
    update();
    m_placing = false;
}

// Takes the box's area inside its layout margins, in this widget's coordinates, and shrinks it by
// the inset: a surface of 700 by 112 gives 688 by 100. The blur then spreads outwards from that
// smaller rect.
QRect WorkspaceChatEmpty::glowRect() const
{
    const QRect surface = m_box->layout()->contentsRect();
    return QRect(m_box->mapTo(this, surface.topLeft()), surface.size())
        .adjusted(kGlowInset, kGlowInset, -kGlowInset, -kGlowInset);
}

void WorkspaceChatEmpty::paintEvent(QPaintEvent *)
{
    const QRect rect = glowRect();
    if (rect.isEmpty())
        return;
    if (m_glow.isNull())
        m_glow = blurredRoundedRect(rect.size(), kGlowRadius,
                                    KitColors::withOpacity(m_glowColor, kGlowOpacity), kGlowBlur);
    QPainter painter(this);
    // The image is larger than the rect by 44 on each side, so it starts 44 up and to the left for
    // the shape to land on the rect.
    painter.drawImage(rect.topLeft() - QPoint(2 * kGlowBlur, 2 * kGlowBlur), m_glow);
}

} // namespace vantorel
