/*
 * Shows the store's location, its health and the answer of the last probe, all drawn by refresh
 * from the StoreStatus and m_probeResult. Status signals, a finished check and a palette change
 * each lead to refresh. The location line also depends on the label's width, so an event filter on
 * the label calls showLocation alone when the label is resized or shown.
 */
#include "StorageSettingsSection.h"

#include "core/store/StorageProbe.h"
#include "core/store/StoreStatus.h"
#include "ui/app/StorageCommands.h"
#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"
#include "ui/kit/KitText.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

namespace {

void setTextColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

StorageSettingsSection::StorageSettingsSection(StoreStatus &status, QWidget *parent)
    : QGroupBox(QStringLiteral("Data"), parent), m_status(&status)
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_location = new QLabel(this);
    // showLocation measures with this font, so it has to be set before the first refresh.
    m_location->setFont(KitFonts::monospaced(KitFonts::kCaption));
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The lines are broken here, to the label's width, so the width comes from the layout.
    m_location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_location->installEventFilter(this);
    form->addRow(QStringLiteral("Database"), m_location);
    layout->addLayout(form);

    m_detail = new QLabel(this);
    m_detail->setFont(KitFonts::system(KitFonts::kCaption));
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);

    auto *buttons = new QHBoxLayout;
    m_reveal = new QPushButton(QStringLiteral("Show in Folder"), this);
    m_check = new QPushButton(QStringLiteral("Check now"), this);
    m_copy = new QPushButton(QStringLiteral("Copy diagnostics"), this);
    for (QPushButton *button : {m_reveal, m_check, m_copy})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_probe = new QLabel(this);
    m_probe->setFont(KitFonts::system(KitFonts::kCaption));
    m_probe->setWordWrap(true);
    layout->addWidget(m_probe);

    connect(m_reveal, &QPushButton::clicked, this, [] { StorageCommands::revealStore(); });
    connect(m_check, &QPushButton::clicked, this, &StorageSettingsSection::checkNow);
    connect(m_copy, &QPushButton::clicked, this, [] { StorageCommands::copyStorageDiagnostics(); });
    // Both signals redraw everything, since the health decides the colour of the location as well
    // as the detail line.
    connect(&status, &StoreStatus::healthChanged, this, &StorageSettingsSection::refresh);
    connect(&status, &StoreStatus::urlChanged, this, &StorageSettingsSection::refresh);
    // Comes last because refresh touches all three labels, including the probe line, which stays
    // hidden until a check has been made.
    refresh();
}

void StorageSettingsSection::checkNow()
{
    // m_status is a QPointer and turns null when the status object is destroyed. The section then
    // keeps showing what it last drew.
    if (!m_status)
        return;
    // The check leaves the status alone: only a new launch changes the health.
    m_probeResult = StorageProbe::checkNow(m_status->url());
    refresh();
}

bool StorageSettingsSection::locationIsWarning() const
{
    // A store that runs in memory is the one case that turns the location orange.
    return m_status && m_status->health().runsInMemory();
}

void StorageSettingsSection::refresh()
{
    if (!m_status)
        return;
    // The colours are worked out afresh on each call, which is why a palette change has to come
    // through here.
    const bool dark = KitColors::isDark(this);
    const QColor secondary = KitColors::secondary(dark);
    const QString location = m_status->locationText();
    showLocation();
    // Set on each refresh from the whole location, not from the shortened lines that showLocation
    // puts in the label.
    m_location->setToolTip(KitText::toolTip(location));
    setTextColor(m_location, locationIsWarning() ? KitColors::systemOrange(dark) : secondary);

    const bool attention = m_status->health().needsAttention();
    KitText::setPlainText(m_detail, attention ? m_status->health().detail() : QString());
    m_detail->setVisible(attention);
    setTextColor(m_detail, secondary);

    // The result is kept in a member so that a later refresh, say after a health change, shows it
    // again. An empty optional means no check has been made and hides the line.
    KitText::setPlainText(m_probe, m_probeResult.value_or(QString()));
    m_probe->setVisible(m_probeResult.has_value());
    setTextColor(m_probe, secondary);
}

void StorageSettingsSection::showLocation()
{
    if (!m_status)
        return;
    // At most three lines of the label's width, shortened in the middle; the full text stays
    // in the tooltip. Until the label is laid out its width means nothing.
    const int width = m_location->isVisible() ? m_location->contentsRect().width() : 0;
    const QString text = KitText::middleElidedLines(m_status->locationText(),
                                                    QFontMetrics(m_location->font()), width, 3);
    // Setting the text can make the layout resize the label, and that resize calls this method
    // again. Leaving an unchanged text alone ends the cycle.
    if (text != m_location->text())
        KitText::setPlainText(m_location, text);
}

bool StorageSettingsSection::eventFilter(QObject *watched, QEvent *event)
{
    // The Show event matters for a pane on a tab that is not open: its label counts as invisible,
    // so the width used is 0 until the tab is first opened.
    if (watched == m_location && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        showLocation();
    // The label still gets its event; the filter only watches.
    return QGroupBox::eventFilter(watched, event);
}

void StorageSettingsSection::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

} // namespace vantorel
