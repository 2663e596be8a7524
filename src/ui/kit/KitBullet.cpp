/*
 * Lays out a symbol beside a word-wrapped label once, in the constructor, and leaves the colouring
 * to restyle(). That method rebuilds the label's HTML from the stored text and recolours the
 * symbol; it runs at the end of construction and again on each palette change.
 */
#include "KitBullet.h"

#include "KitColors.h"
#include "KitFonts.h"
#include "KitSymbolView.h"
#include "core/kit/BulletEmphasis.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace vantorel {

namespace {
constexpr double kSymbolPoints = 17;
constexpr int kSymbolFrame = 24;
} // namespace

KitBullet::KitBullet(const QString &symbol, const QString &text, const QStringList &bold,
                     bool highlighted, const QColor &tint, QWidget *parent)
    : QWidget(parent),
      m_symbol(symbol),
      m_text(text),
      m_bold(bold),
      m_highlighted(highlighted),
      m_tint(tint),
      m_symbolView(new KitSymbolView(symbol, qRound(kSymbolPoints))),
      m_paragraph(new QLabel)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_symbolView->setFixedWidth(kSymbolFrame);
    // Lines up the symbol with the first line of the paragraph.
    const QFont body = KitFonts::system(KitFonts::kBody);
    m_symbolView->setFixedHeight(qMax(qRound(kSymbolPoints), QFontMetrics(body).height()));
    row->addWidget(m_symbolView, 0, Qt::AlignTop);
    m_paragraph->setTextFormat(Qt::RichText);
    m_paragraph->setFont(body);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    m_paragraph->setSizePolicy(policy);
    m_paragraph->setWordWrap(true);
    m_paragraph->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(m_paragraph, 1, Qt::AlignTop);
    restyle();
}

QString KitBullet::styledHtml(const QString &text, const QStringList &bold, const QColor &base,
                              const QColor &emphasis)
{
    const QList<bool> mask = BulletEmphasis::mask(text, bold);
    // KitColors' primary and secondary share their RGB and differ only in alpha, so the name must
    // carry alpha for plain and emphasised words to differ in colour.
    const auto css = [](const QColor &c) {
        return c.name(QColor::HexArgb);
    };
    QString html = QStringLiteral("<span style=\"color:%1\">").arg(css(base));
    qsizetype i = 0;
    // Each pass takes the longest run [i, j) with one mask value. The mask needs an entry per
    // character: no, no, yes, yes, no gives runs 0-2, 2-4 and 4-5, and only the second gets its
    // own span.
    while (i < text.size()) {
        qsizetype j = i;
        while (j < text.size() && mask[j] == mask[i])
            ++j;
        // Escaped only after slicing, because the mask counts positions in the raw text; an
        // escaped ampersand is four characters longer and would shift every later index.
        const QString piece = text.mid(i, j - i).toHtmlEscaped();
        if (mask[i])
            html += QStringLiteral("<span style=\"color:%1; font-weight:600\">%2</span>")
                        .arg(css(emphasis), piece);
        else
            html += piece;
        i = j;
    }
    html += QStringLiteral("</span>");
    return html;
}

QColor KitBullet::symbolColor() const
{
    return m_highlighted ? m_tint : KitColors::secondary(KitColors::isDark(this));
}

void KitBullet::changeEvent(QEvent *event)
{
    // The colours are written into the HTML, so the label would otherwise keep the old ones.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void KitBullet::restyle()
{
    const bool dark = KitColors::isDark(this);
    const QColor primary = KitColors::primary(dark);
    // A highlighted row uses primary for both colours, so its emphasis shows by weight alone.
    m_paragraph->setText(
        styledHtml(m_text, m_bold, m_highlighted ? primary : KitColors::secondary(dark), primary));
    m_symbolView->setColor(symbolColor());
}

} // namespace vantorel
