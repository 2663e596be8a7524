#pragma once

#include <chrono>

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
    // The set-up button under a demonstration answer.
    double setupFontPoints = 12;
    int setupPaddingH = 16;
    int setupPaddingV = 9;
    int setupSpacing = 8;
    int setupTopPadding = 4;
    // What one refresh may spend making the views of prose blocks (a card or a long text takes
    // milliseconds) once it made the first few: the rest are made at the next turns of the
    // event loop, so that an answer of many blocks never holds the window up for long, while
    // a short one shows whole at once.
    std::chrono::milliseconds makingBudget {6};
    int makingAtLeast = 4;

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
        style.setupFontPoints = 10;
        style.setupPaddingH = 12;
        style.setupPaddingV = 7;
        style.setupSpacing = 6;
        style.setupTopPadding = 2;
        return style;
    }
};

} // namespace vantorel
