#include "component_thread.h"

#include <gtest/gtest.h>

#include <future>

namespace vrx::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ComponentThread, KeepsAWakeThatCameWhileTheBodyWorked) {
    ComponentThread thread;
    std::promise<void> working;
    std::promise<void> may_sleep;
    std::promise<bool> slept;
    std::string error;
    ASSERT_TRUE(thread.Start(
        [&] {
            working.set_value();
            may_sleep.get_future().wait();
            // Without a deadline: only the kept wake can end it.
            slept.set_value(thread.Sleep());
            thread.Sleep();
        },
        error))
        << error;
    working.get_future().wait();
    thread.Wake();
    may_sleep.set_value();
    EXPECT_TRUE(slept.get_future().get());
    thread.Stop();
    EXPECT_FALSE(thread.Running());
}

TEST(ComponentThread, TheStopEndsEverySleep) {
    struct Case {
        const char* name;
        bool (*sleep)(ComponentThread&);
    };
    const Case cases[] = {
        {"without a deadline", [](ComponentThread& t) { return t.Sleep(); }},
        {"with a distant deadline", [](ComponentThread& t) { return t.SleepFor(std::chrono::hours(24 * 365)); }},
        {"in a poll of its own", [](ComponentThread& t) {
             pollfd slot = t.WakeSlot();
             ::poll(&slot, 1, -1);
             t.TakeWake(slot);
             return !t.Stopping();
         }},
    };
    for (const Case& c : cases) {
        ComponentThread thread;
        std::promise<bool> result;
        std::string error;
        ASSERT_TRUE(thread.Start([&] {
            bool more = true;
            while (more) more = c.sleep(thread);
            result.set_value(more);
        }, error)) << error;
        thread.Stop();
        EXPECT_FALSE(result.get_future().get()) << c.name;
    }
}

TEST(ComponentThread, SleepsUntilItsDeadlineWhenNothingComes) {
    ComponentThread thread;
    std::promise<bool> result;
    std::string error;
    const auto deadline = ComponentThread::Clock::now() + 20ms;
    ASSERT_TRUE(thread.Start([&] { result.set_value(thread.SleepUntil(deadline)); }, error)) << error;
    EXPECT_TRUE(result.get_future().get());
    EXPECT_GE(ComponentThread::Clock::now(), deadline);
}

TEST(ComponentThread, StartsOnceAtATimeAndAgainAfterItsStop) {
    ComponentThread thread;
    thread.Stop();  // never started: nothing to do
    std::string error;
    ASSERT_TRUE(thread.Start([&] { thread.Sleep(); }, error)) << error;
    EXPECT_FALSE(thread.Start([] {}, error));
    EXPECT_EQ(error, "it runs already");
    thread.Stop();
    std::promise<bool> stopping;
    ASSERT_TRUE(thread.Start([&] { stopping.set_value(thread.Stopping()); }, error)) << error;
    EXPECT_FALSE(stopping.get_future().get()) << "the earlier stop is not the new thread's";
}

TEST(PollTimeout, IsNeverNegativeNorPastAnInt) {
    const auto now = ComponentThread::Clock::now();
    EXPECT_EQ(PollTimeout(now - 1s), 0);
    EXPECT_EQ(PollTimeout(ComponentThread::Clock::time_point::max()), INT_MAX);
    EXPECT_LE(PollTimeout(now + 1500us), 2) << "rounded up, not past the next millisecond";
    const int hour = PollTimeout(ComponentThread::Clock::now() + 1h);
    EXPECT_GT(hour, 3'500'000);
    EXPECT_LE(hour, 3'600'000);
}

}  // namespace
}  // namespace vrx::runtime
