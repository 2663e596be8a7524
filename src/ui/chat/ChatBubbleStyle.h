#pragma once

namespace vantorel {

// What differs between the bubbles of the full-size chat and of the narrow assistant pane.
struct ChatBubbleStyle
{
    // The user's bubble.
    int userPaddingH = 14;
    int userPaddingV = 10;
    int userRadius = 18;
    double userFillOpacity = 0.16;
    // Between the parts of one message.
    int columnSpacing = 10;
    // Room kept under the user's bubble for the "Copied" badge.
    int copiedBadgeSpace = 30;
    // Cards show fewer rows in the pane.
    bool compactCards = false;
    bool humanizeChartHeaders = true;
    // The pane uses its own smaller typing indicator.
    bool paneTypingIndicator = false;

    static ChatBubbleStyle fullSize() { return {}; }
    static ChatBubbleStyle pane()
    {
        ChatBubbleStyle style;
        style.userPaddingH = 10;
        style.userPaddingV = 7;
        style.userRadius = 10;
        style.userFillOpacity = 0.15;
        style.columnSpacing = 6;
        style.compactCards = true;
        style.humanizeChartHeaders = false;
        style.paneTypingIndicator = true;
        return style;
    }
};

} // namespace vantorel
