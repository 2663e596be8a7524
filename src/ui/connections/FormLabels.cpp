/*
 * Makes the labels and the button the connection forms share. The widgets are returned without a
 * parent, so the caller has to place them in a layout or give them one.
 */
#include "FormLabels.h"

#include "ui/kit/KitColors.h"
#include "ui/kit/KitFonts.h"

#include <QApplication>
#include <QPushButton>

// Kept outside the namespace because Q_INIT_RESOURCE declares a global function and does not link
// from inside one.
static void initConnectionResources()
{
    Q_INIT_RESOURCE(connections);
}

namespace vantorel::FormLabels {

QLabel *caption(const QString &text)
{
    return FormLabels::text(text, KitFonts::system(KitFonts::kCaption, QFont::Medium), true, false);
}

QLabel *text(const QString &text, const QFont &font, bool secondary, bool wraps)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wraps);
    if (wraps) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // A wrapped label gets taller as it gets narrower; the layout only asks for that height
        // when the policy says so.
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
    }
    if (secondary) {
        QPalette palette = label->palette();
        // Chosen once, from the application's palette, because the label has no parent yet.
        const bool dark = KitColors::isDark(QApplication::palette());
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::WindowText, KitColors::secondary(dark));
        label->setPalette(palette);
    }
    return label;
}

QLabel *fieldReason(const QString &objectName)
{
    QLabel *label = FormLabels::text(QString(), KitFonts::system(KitFonts::kCaption), false, true);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignRight);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     KitColors::systemRed(KitColors::isDark(QApplication::palette())));
    label->setPalette(palette);
    label->hide();
    return label;
}

QPushButton *chooseButton()
{
    auto *button = new QPushButton(QStringLiteral("Choose…"));
    // Keeps Return in a dialog from pressing this button.
    button->setAutoDefault(false);
    return button;
}

void registerResources()
{
    // The static's initializer runs once, so repeated calls cost nothing.
    static const bool registered = (initConnectionResources(), true);
    Q_UNUSED(registered);
}

} // namespace vantorel::FormLabels
