/*
 * Supplies the small widgets of an AI set-up screen: toned labels, a link button, a selectable
 * provider card and a one-line status. A click on the card only emits chosen; its look changes
 * through setSelected, which updates the dot and drives the m_level animation that paintEvent
 * reads. Toned labels carry their tone as a property, from which aiSetupRetone can colour them
 * again. The status line takes its size hints, its cut text and its drawing from the same font
 * metrics, so they agree.
 */
#include "AISetupParts.h"

#include "ProviderLogo.h"
#include "core/kit/ConnectionTheme.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitSymbols.h"
#include "ui/kit/KitText.h"
#include "ui/kit/SelectionDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

constexpr int kSymbolGap = 4;

QLabel *rowLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    QLabel *label = KitText::plainLabel(text, parent);
    label->setFont(font);
    // The mouse passes through the text to the row, so a click on the name counts as a click on
    // the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, KitColors::secondary(KitColors::isDark(parent)));
        label->setPalette(palette);
    }
    return label;
}

// The dynamic property that marks a label as toned: applyTone writes it and aiSetupRetone looks
// for it.
const char *const kTone = "aiSetupTone";

QColor toneColor(AISetupTone tone, bool dark)
{
    switch (tone) {
    case AISetupTone::secondary:
        return KitColors::secondary(dark);
    case AISetupTone::orange:
        return KitColors::systemOrange(dark);
    case AISetupTone::red:
        return KitColors::systemRed(dark);
    }
    // Reached only by a value outside the enumerators, which the cast from the stored int could
    // yield.
    return KitColors::secondary(dark);
}

void applyTone(QLabel *label, AISetupTone tone)
{
    label->setProperty(kTone, int(tone));
    // The colour is worked out once, for the light or dark look of this moment, so it has to be
    // applied again when that look changes.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toneColor(tone, KitColors::isDark(label)));
    label->setPalette(palette);
}

} // namespace

QLabel *aiSetupToned(const QString &text, double points, AISetupTone tone, QWidget *parent)
{
    QLabel *label = KitText::plainLabel(text, parent);
    label->setFont(KitFonts::system(points));
    applyTone(label, tone);
    return label;
}

void aiSetupRetone(QWidget *root)
{
    // The search covers every depth below root but not root itself. A label without the property
    // gives an invalid QVariant; without that check it would read as 0, the secondary tone.
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const QVariant tone = label->property(kTone);
        if (tone.isValid())
            applyTone(label, AISetupTone(tone.toInt()));
    }
}

QToolButton *aiSetupLink(const QString &title, double points, QWidget *parent)
{
    auto *link = new QToolButton(parent);
    link->setText(title);
    link->setIcon(KitSymbols::icon(QStringLiteral("arrow.up.forward.square")));
    link->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    link->setAutoRaise(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(KitFonts::system(points));
    // The icon is two larger than the text size with the fraction dropped: 11.5 points give 13.
    link->setIconSize(QSize(int(points + 2), int(points + 2)));
    return link;
}

AISetupProviderRow::AISetupProviderRow(const AnyLLMProvider &provider, bool isAgent,
                                       QWidget *parent)
    : QWidget(parent), m_providerID(provider.id)
{
    setObjectName(QStringLiteral("provider:") + provider.id);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    m_dot = new SelectionDot(false, 18, this);
    // The dot only displays the choice. Taking neither mouse nor focus, it can't be toggled by the
    // user out of step with m_selected.
    m_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dot->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(new ProviderLogo(provider.id, this), 0, Qt::AlignVCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(
        rowLabel(provider.displayName, KitFonts::system(14, QFont::Medium), false, this));
    if (isAgent)
        names->addWidget(rowLabel(QStringLiteral("Runs on your subscription"),
                                  KitFonts::system(KitFonts::kCaption2), true, this));
    row->addLayout(names, 1);

    if (provider.requiresAPIKey) {
        m_keyLink = aiSetupLink(QStringLiteral("Get a key"), KitFonts::kCaption2, this);
        m_keyLink->setObjectName(QStringLiteral("getKey"));
        // The lambda keeps its own copy of the URL, as provider is a reference that may be gone by
        // the time of the click.
        const QUrl url = provider.consoleKeyURL;
        connect(m_keyLink, &QToolButton::clicked, this, [this, url] { emit keyLinkClicked(url); });
        row->addWidget(m_keyLink, 0, Qt::AlignVCenter);
    }

    m_level.setDuration(250);
    m_level.setEasingCurve(QEasingCurve::OutCubic);
    // Both ends at 0 give the animation a defined, unselected value before the first setSelected.
    m_level.setStartValue(0.0);
    m_level.setEndValue(0.0);
    connect(&m_level, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void AISetupProviderRow::setSelected(bool selected, bool animated)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_dot->setSelected(selected);
    // Read before the ends are replaced, so a change midway goes on from the level on screen:
    // deselecting at 0.6 eases from 0.6 to 0 without a jump.
    const double from = m_level.currentValue().toDouble();
    m_level.stop();
    m_level.setStartValue(from);
    m_level.setEndValue(selected ? 1.0 : 0.0);
    if (animated && isVisible())
        m_level.start();
    else
        m_level.setCurrentTime(m_level.duration());
    update();
}

void AISetupProviderRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = KitColors::isDark(this);
    // At rest the level follows m_selected itself; the animated value counts only while the
    // animation runs.
    const double level = m_level.state() == QAbstractAnimation::Running
        ? m_level.currentValue().toDouble()
        : (m_selected ? 1.0 : 0.0);
    // The inset is half of the 1.5 stroke, which is centred on the path, so the outline stays
    // inside the widget.
    const QRectF inner = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath card;
    card.addRoundedRect(inner, 12, 12);
    // The fill goes from 0.03 opacity to 0.06 when selected. It is painted before setOpacity,
    // which would otherwise fade it along with the outline.
    painter.fillPath(card, KitColors::withOpacity(KitColors::primary(dark), 0.03 + 0.03 * level));
    if (level > 0) {
        painter.setOpacity(level);
        QPen stroke(QBrush(KitColors::swatchGradient(ConnectionTheme::defaultTheme(), inner.top(),
                                                     inner.bottom())),
                    1.5);
        stroke.setMiterLimit(10);
        painter.strokePath(card, stroke);
    }
}

void AISetupProviderRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, even when the pointer has left it,
    // so dragging off the card cancels the choice. A handler of chosen must leave the card alive,
    // as the base class still gets the event.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit chosen(m_providerID);
    QWidget::mouseReleaseEvent(event);
}

AISetupStatusLine::AISetupStatusLine(QWidget *parent) : QWidget(parent)
{
    setFont(KitFonts::system(KitFonts::kCaption));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AISetupStatusLine::setStatus(const QString &symbol, const QString &text, const QColor &color,
                                  bool withToolTip)
{
    m_symbol = symbol;
    m_text = text;
    m_color = color;
    setAccessibleName(text);
    setToolTip(withToolTip ? KitText::toolTip(text) : QString());
    // The size hint depends on the symbol and text, so the layout has to ask for it again.
    updateGeometry();
    update();
    // Setting a status also shows the line, even if the text is empty.
    QWidget::setVisible(true);
}

int AISetupStatusLine::symbolWidth() const
{
    // The symbol takes a square of the line's height plus the gap: 20 for a height of 16.
    return m_symbol.isEmpty() ? 0 : QFontMetrics(font()).height() + kSymbolGap;
}

QString AISetupStatusLine::shownText() const
{
    // The clamp covers a widget narrower than its symbol, where the remaining width would be
    // negative.
    return QFontMetrics(font()).elidedText(m_text, Qt::ElideRight,
                                           std::max(0, width() - symbolWidth()));
}

QSize AISetupStatusLine::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 2 spare pixels leave the text more than its measured width, so it isn't cut at the
    // hinted size.
    return {symbolWidth() + metrics.horizontalAdvance(m_text) + 2, metrics.height()};
}

QSize AISetupStatusLine::minimumSizeHint() const
{
    // Short text never asks for more than it needs: with the default of 48, a hint of 30 stays 30
    // and one of 300 can shrink to 48.
    return {std::min(sizeHint().width(), m_squeezableTo), QFontMetrics(font()).height()};
}

void AISetupStatusLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = QFontMetrics(font()).height();
    if (!m_symbol.isEmpty())
        KitSymbols::draw(painter, m_symbol, QRectF(0, 0, side, height()), side - 2, m_color);
    painter.setPen(m_color);
    painter.drawText(QRect(symbolWidth(), 0, width() - symbolWidth(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace vantorel
