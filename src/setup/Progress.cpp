// SPDX-License-Identifier: GPL-3.0-or-later
#include "setup/Progress.h"
#include "platform/text/Text.h"
#include "setup/VokSetup1.h"
#include <algorithm>

namespace {

constexpr int RowEnd = 638; // a step that ends past it starts the next row
constexpr int SecondRowOffset = 10;
constexpr int BarTop = 3, BarBottom = 11;
constexpr int ScaledWidth = 500; // columns a copy pass of ProgressTotal steps fills

void DrawColumn(forms::PictureBox& bar, int x, int rowOffset) {
    bar.Line(x, rowOffset + BarTop, x, rowOffset + BarBottom);
}

} // namespace

void StepProgress(SetupState& state) {
    forms::PictureBox& bar = state.main().PicM;
    if (state.ProgressPos == 1)
        state.ProgressLastColumn = 0;
    const int end = state.ProgressStep * state.ProgressPos;
    for (int x = state.ProgressLastColumn; x <= end; ++x)
        DrawColumn(bar, x, state.ProgressRowOffset);
    state.ProgressPos += 1;
    if (end > RowEnd) {
        state.ProgressPos = 1;
        state.ProgressRowOffset = SecondRowOffset;
    }
    state.ProgressLastColumn = static_cast<int16_t>(end);
    bar.Refresh();
}

void ScaleProgress(SetupState& state) {
    // A scan always ends with ProgressTotal at 1 or more; a total of 0 or less
    // would be a division by zero, so it scales as a total of 1 does.
    const int total = state.ProgressTotal;
    state.ProgressStep =
        total >= ScaledWidth
            ? 1
            : static_cast<int16_t>(text::RoundHalfEven(ScaledWidth / double(std::max(total, 1))));
    forms::PictureBox& bar = state.main().PicM;
    const int last = total * state.ProgressStep;
    int pos = total;
    for (; pos <= last; ++pos)
        DrawColumn(bar, pos, 0);
    state.ProgressPos = static_cast<int16_t>(pos);
    bar.Refresh();
}
