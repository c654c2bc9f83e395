// TProgressBar: every move of the position is told at once, and the bar shows the last one
// from the event loop soon after.
#include "Controls.h"

#include "Eventually.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

TEST(ProgressBar, EveryMoveIsToldAtOnceAndTheBarShowsTheLastSoonAfter)
{
    TProgressBar bar;
    bar.setRange(0, 1000);
    bar.show();
    std::vector<int> told;
    QObject::connect(&bar, &TProgressBar::PositionChanged, [&](int p) { told.push_back(p); });
    for (int p : {1, 2, 2, 3, 500, 999})
        bar.SetPosition(p);
    EXPECT_EQ(told, (std::vector<int>{1, 2, 3, 500, 999})) << "a position set twice is told once";
    EXPECT_EQ(bar.Position(), 999);
    EXPECT_LT(bar.value(), 999) << "the bar moved before the event loop ran";
    ASSERT_EVENTUALLY_EQ_WITHIN(bar.value(), 999, 1000);
}
