#include "ChatUserBubble.h"

#include "ClickToCopy.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitPainting.h"

#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {

namespace {

// A wrapped label that keeps the heights it worked out for its text. Layouts ask a label's
// height for a width many times a pass, through nested boxes too, and the label lays its
// text out afresh each time: in a long transcript that alone took most of a frame.
class WrappedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        if (text() != m_measured || m_heights.size() > kKeptWidths) {
            m_heights.clear();
            m_measured = text();
        }
        const auto found = m_heights.constFind(width);
        if (found != m_heights.cend())
            return *found;
        const int height = QLabel::heightForWidth(width);
        m_heights.insert(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_heights.clear();
        QLabel::changeEvent(event);
    }

private:
    static constexpr qsizetype kKeptWidths = 16;
    mutable QString m_measured;
    mutable QHash<int, int> m_heights;
};

} // namespace

ChatUserBubble::ChatUserBubble(const ChatBubbleStyle &style, ConnectionTheme theme, QWidget *parent)
    : QWidget(parent), m_style(style), m_theme(std::move(theme)), m_label(new WrappedLabel(this))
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
    // Every question in view is painted at each step of a scroll: from slices of one small
    // image rather than rasterizing the whole shape.
    QPainter painter(this);
    KitPainting::slicedRoundedRect(painter, QRectF(rect()), m_style.userRadius, fill());
}

} // namespace vantorel
