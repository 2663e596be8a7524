/*
 * Maps a provider id to an SVG resource and paints it centred in a frame, or paints a symbol when
 * the id has no image. The static paint does all the drawing and needs no widget; paintEvent only
 * hands it the widget's rect, id and theme. Both the image and the choice to tint it come from
 * imageResource, which also registers the resources.
 */
#include "ProviderLogo.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitSymbols.h"

#include <QIcon>
#include <QPainter>
#include <QtMath>

// A static build links a resource only when its initialiser is named.
static void initAiResources()
{
    Q_INIT_RESOURCE(ai);
}

namespace vantorel {

ProviderLogo::ProviderLogo(QString providerID, QWidget *parent)
    : QWidget(parent), m_providerID(std::move(providerID))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ProviderLogo::imageResource(const QString &providerID)
{
    // Runs once, on the first call, so the resources are registered before a path is handed out.
    static const bool initialised = (initAiResources(), true);
    Q_UNUSED(initialised);
    if (providerID == QLatin1String("anthropic") || providerID == QLatin1String("claude-code"))
        return QStringLiteral(":/ai/images/provider-claude.svg");
    if (providerID == QLatin1String("openai") || providerID == QLatin1String("codex"))
        return QStringLiteral(":/ai/images/provider-openai.svg");
    if (providerID == QLatin1String("ollama"))
        return QStringLiteral(":/ai/images/provider-ollama.svg");
    return {};
}

bool ProviderLogo::drawsOwnColours(const QString &providerID)
{
    return imageResource(providerID) == QLatin1String(":/ai/images/provider-claude.svg");
}

void ProviderLogo::paint(QPainter &painter, const QRectF &frame, const QString &providerID,
                         bool dark)
{
    // The shorter side, rounded down, bounds the mark: a 30 by 22.5 frame gives 22.
    const int side = qFloor(std::min(frame.width(), frame.height()));
    const QString resource = imageResource(providerID);
    if (resource.isEmpty()) {
        KitSymbols::draw(painter, QStringLiteral("sparkles"), frame, side,
                         KitColors::secondary(dark));
        return;
    }
    const qreal dpr = painter.device()->devicePixelRatioF();
    QPixmap pixmap = QIcon(resource).pixmap(QSize(side, side), dpr);
    if (!drawsOwnColours(providerID)) {
        QPainter tint(&pixmap);
        // SourceIn keeps the image's alpha and replaces its colour, so the fill stays inside the
        // shape.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), KitColors::primary(dark));
    }
    // Centring needs the logical size: 44 pixels at ratio 2 count as 22 here.
    const QSizeF size = pixmap.deviceIndependentSize();
    painter.drawPixmap(
        QPointF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2),
        pixmap);
}

void ProviderLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paint(painter, rect(), m_providerID, KitColors::isDark(this));
}

} // namespace vantorel
