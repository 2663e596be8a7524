/*
 * Builds the label for the model's reasoning and the wording of the set-up action; the label
 * belongs to the given parent, or to the caller when there is none.
 */
#include "ChatSharedLabels.h"

#include "ChatToneLabel.h"

#include "ui/kit/KitFonts.h"

namespace vantorel {

ChatToneLabel *chatReasoningText(const QString &reasoning, QWidget *parent)
{
    auto *label = new ChatToneLabel(ChatToneLabel::Tone::secondary,
                                    KitFonts::monospaced(KitFonts::kCaption), parent);
    label->setObjectName(QStringLiteral("ChatReasoningText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The label starts out multi-line, so it gets no tooltip.
    label->setFullText(reasoning);
    return label;
}

ProviderSetupLabel configureProviderLabel()
{
    return {QStringLiteral("bolt.fill"), QStringLiteral("Configure AI provider")};
}

} // namespace vantorel
