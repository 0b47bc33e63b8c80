// Spans and deadlines as the waits that give up rely on them: a span is
// never shortened (a wait for it does not end early) and never becomes
// INFINITE, and a deadline of INFINITE never passes.
#include <gtest/gtest.h>

#include "Deadline.h"

namespace {

struct SpanCase {
  const char *pszName;
  // The span: counts per second times nSeconds, plus llExtra counts.
  LONGLONG nSeconds;
  LONGLONG llExtra;
  DWORD dwMs;
};

class CounterSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(CounterSpanTest, ToMsRoundedUp) {
  const SpanCase &c = GetParam();
  EXPECT_EQ(CounterToMsRoundedUp(c.nSeconds * CounterFrequency() + c.llExtra), c.dwMs);
}

INSTANTIATE_TEST_SUITE_P(
    Counter, CounterSpanTest,
    ::testing::Values(SpanCase{"Nothing", 0, 0, 0}, SpanCase{"Negative", -1, 0, 0},
                      SpanCase{"OneCountIsAWholeMs", 0, 1, 1}, SpanCase{"OneSecond", 1, 0, 1000},
                      SpanCase{"JustOverASecond", 1, 1, 1001},
                      // 58 days: past what a DWORD of milliseconds holds.
                      SpanCase{"LongerThanAWaitCanBeIsNotInfinite", 5000000, 0, MAXDWORD - 1}),
    [](const ::testing::TestParamInfo<SpanCase> &info) { return info.param.pszName; });

TEST(DeadlineTest, InfiniteNeverPasses) {
  const CDeadline never = CDeadline::AfterMs(INFINITE);
  EXPECT_FALSE(never.Passed());
  EXPECT_EQ(never.MsLeft(), INFINITE);
}

TEST(DeadlineTest, ZeroHasPassedAtOnce) {
  const CDeadline now = CDeadline::AfterMs(0);
  EXPECT_TRUE(now.Passed());
  EXPECT_EQ(now.MsLeft(), 0u);
}

// A minute is far longer than this test can be held up, and its milliseconds
// are neither microseconds nor seconds.
TEST(DeadlineTest, AMinuteLeavesAMinute) {
  const CDeadline minute = CDeadline::AfterMs(60000);
  EXPECT_FALSE(minute.Passed());
  EXPECT_GT(minute.MsLeft(), 50000u);
  EXPECT_LE(minute.MsLeft(), 60000u);
  const CDeadline spin = CDeadline::AfterMicroseconds(60000000);
  EXPECT_GT(spin.MsLeft(), 50000u);
  EXPECT_LE(spin.MsLeft(), 60000u);
}

}  // namespace
