#include "ChatUserBubble.h"

#include "ClickToCopy.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantorel {

ChatUserBubble::ChatUserBubble(const ChatBubbleStyle &style, ConnectionTheme theme,
                               QWidget *parent)
    : QWidget(parent), m_style(style), m_theme(std::move(theme)), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("ChatUserBubble"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(m_style.userPaddingH, m_style.userPaddingV, m_style.userPaddingH,
                            m_style.userPaddingV);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(KitFonts::system(KitFonts::kBody));
    // Clicks belong to the bubble, which copies.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->addWidget(m_label);
    m_copy = new ClickToCopy(this, QString());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ChatUserBubble::setText(const QString &text)
{
    if (m_label->text() == text && m_copy->text() == text)
        return;
    m_label->setText(text);
    m_copy->setText(text);
    updateGeometry();
}

QString ChatUserBubble::text() const { return m_label->text(); }

void ChatUserBubble::setTheme(const ConnectionTheme &theme)
{
    m_theme = theme;
    update();
}

QColor ChatUserBubble::fill() const
{
    return KitColors::fromRGB(m_theme.swatchRGB, m_style.userFillOpacity);
}

QSize ChatUserBubble::sizeHint() const
{
    // As wide as the longest line; the column narrows it and the text wraps.
    const QFontMetrics metrics(m_label->font());
    int widest = 0;
    for (const QString &line : m_label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int width = widest + 2 * m_style.userPaddingH + 2;
    return {width, heightForWidth(width)};
}

QSize ChatUserBubble::minimumSizeHint() const
{
    return {2 * m_style.userPaddingH + 1, heightForWidth(2 * m_style.userPaddingH + 1)};
}

int ChatUserBubble::heightForWidth(int width) const
{
    const int inner = std::max(1, width - 2 * m_style.userPaddingH);
    return m_label->heightForWidth(inner) + 2 * m_style.userPaddingV;
}

void ChatUserBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_style.userRadius, m_style.userRadius);
    painter.fillPath(shape, fill());
}

} // namespace vantorel
