// Waiting in a test for something the event loop brings about: the loop is served until the
// condition holds or the time is up, and a time-out fails the test as ASSERT_TRUE does.
// (QtTest's QTRY_ macros report to QtTest's own log and return quietly, which a GoogleTest
// run never sees.)
#pragma once

#include <QTest>

#include <gtest/gtest.h>

#define ASSERT_EVENTUALLY_WITHIN(condition, ms) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, ms)) << "still false after " << (ms) << " ms: " #condition

#define ASSERT_EVENTUALLY(condition) ASSERT_EVENTUALLY_WITHIN(condition, 5000)

#define ASSERT_EVENTUALLY_EQ_WITHIN(actual, expected, ms)                                    \
    do {                                                                                     \
        [[maybe_unused]] const bool held = QTest::qWaitFor([&] { return (actual) == (expected); }, ms); \
        ASSERT_EQ(actual, expected) << "after " << (ms) << " ms";                            \
    } while (false)

#define ASSERT_EVENTUALLY_EQ(actual, expected) ASSERT_EVENTUALLY_EQ_WITHIN(actual, expected, 5000)
