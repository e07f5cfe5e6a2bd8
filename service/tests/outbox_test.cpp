// The outbox on a real SQLite file: order, the marks that make a resent
// message a `dup`, the bounds with their loss report, and committed rows
// that survive a SIGKILL in the middle of writing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "outbox.h"
#include "process_support.h"

namespace {

using vrxd::Outbox;
using namespace std::chrono_literals;

class OutboxFile : public testing::Test {
protected:
    void TearDown() override { vrxdtest::RemoveTree(m_folder); }

    std::unique_ptr<Outbox> OpenOutbox(Outbox::Limits limits = {}, const std::string& name = "outbox.db") {
        std::string error;
        auto outbox = Outbox::Open(m_folder + "/" + name, limits, error);
        EXPECT_TRUE(outbox) << error;
        return outbox;
    }
    std::string Path() const { return m_folder + "/outbox.db"; }
    static void AddEach(Outbox& outbox, const std::vector<std::string>& payloads,
                       Outbox::Clock::time_point created = Outbox::Clock::now()) {
        for (const std::string& payload : payloads) {
            std::string error;
            ASSERT_TRUE(outbox.Add(payload, created, error)) << error;
        }
    }
    static std::vector<std::string> Payloads(const std::vector<Outbox::Message>& messages) {
        std::vector<std::string> payloads;
        for (const auto& message : messages) {
            payloads.push_back(message.lost ? "lost " + std::to_string(message.lost) : message.payload);
        }
        return payloads;
    }

    std::string m_folder = vrxdtest::MakeTemporaryDirectory();
};

// Oldest first, in batches after the last one taken; an acknowledged message
// leaves; what was taken but never acknowledged comes back after a reopen
// (a crash) marked maybe sent, what was never taken comes unmarked.
TEST_F(OutboxFile, GivesMessagesInOrderAndMarksWhatMayHaveGoneOut) {
    {
        auto outbox = OpenOutbox();
        AddEach(*outbox, {"a", "b", "c", "d"});
        const auto first = outbox->TakeForSending(0, 2);
        ASSERT_EQ(Payloads(first), (std::vector<std::string>{"a", "b"}));
        EXPECT_FALSE(first[0].maybe_sent);
        const std::int64_t acknowledged[] = {first[0].id};
        ASSERT_TRUE(outbox->Remove(acknowledged));
        EXPECT_EQ(outbox->CurrentDepth().messages, 3u);
    }
    auto reopened = OpenOutbox();
    const auto again = reopened->TakeForSending(0, 10);
    ASSERT_EQ(Payloads(again), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_TRUE(again[0].maybe_sent) << "b was handed out before the crash";
    EXPECT_FALSE(again[1].maybe_sent);
    EXPECT_FALSE(again[2].maybe_sent);
    EXPECT_TRUE(reopened->TakeForSending(again.back().id, 10).empty());
}

// A group goes in after what came before, in its own order, and the bounds
// apply to it as to single messages.
TEST_F(OutboxFile, TakesAGroupInItsOrder) {
    auto outbox = OpenOutbox({3, std::chrono::hours(24)});
    AddEach(*outbox, {"1"});
    const auto now = Outbox::Clock::now();
    const std::vector<Outbox::NewMessage> group{{"2", now}, {"3", now}, {"4", now}, {"5", now}};
    std::string error;
    ASSERT_TRUE(outbox->AddAll(group, error)) << error;
    EXPECT_EQ(Payloads(outbox->TakeForSending(0, 10)), (std::vector<std::string>{"lost 2", "3", "4", "5"}));
}

// Ids keep rising after the outbox emptied, so "after this id" stays right.
TEST_F(OutboxFile, KeepsOrderAfterEmptying) {
    auto outbox = OpenOutbox();
    AddEach(*outbox, {"a"});
    const auto first = outbox->TakeForSending(0, 10);
    const std::int64_t ids[] = {first[0].id};
    ASSERT_TRUE(outbox->Remove(ids));
    AddEach(*outbox, {"b"});
    EXPECT_EQ(Payloads(outbox->TakeForSending(first[0].id, 10)), std::vector<std::string>{"b"});
}

// Full by count: the oldest go, one loss report sits where they were and
// grows while it has not been sent; the age bound drops old ones the same way.
TEST_F(OutboxFile, DropsTheOldestAndReportsTheLoss) {
    auto outbox = OpenOutbox({3, std::chrono::hours(24)});
    AddEach(*outbox, {"1", "2", "3", "4", "5"});
    EXPECT_EQ(Payloads(outbox->TakeForSending(0, 10)), (std::vector<std::string>{"lost 2", "3", "4", "5"}));
    EXPECT_EQ(outbox->LostSinceOpen(), 2u);

    auto aged = OpenOutbox({100, std::chrono::hours(24)}, "aged.db");
    const auto yesterday = Outbox::Clock::now() - 25h;
    std::string error;
    ASSERT_TRUE(aged->Add("old", yesterday, error));
    ASSERT_TRUE(aged->Add("new", Outbox::Clock::now(), error));
    aged->ApplyAgeBound(Outbox::Clock::now() + 23h);
    EXPECT_EQ(Payloads(aged->TakeForSending(0, 10)), (std::vector<std::string>{"lost 1", "new"}));
    aged->ApplyAgeBound(Outbox::Clock::now() + 25h);
    EXPECT_EQ(Payloads(aged->TakeForSending(0, 10)), (std::vector<std::string>{"lost 1", "lost 1"}))
        << "the new one aged out in its turn; the sent report stays as it was";
}

// A loss report grows while unsent; once handed out it may have gone out
// with its count, so a later loss gets a report of its own.
TEST_F(OutboxFile, GrowsALossReportOnlyWhileUnsent) {
    auto outbox = OpenOutbox({2, std::chrono::hours(24)});
    AddEach(*outbox, {"1", "2", "3", "4", "5", "6"});
    EXPECT_EQ(Payloads(outbox->TakeForSending(0, 10)), (std::vector<std::string>{"lost 4", "5", "6"}));
    AddEach(*outbox, {"7"});
    EXPECT_EQ(Payloads(outbox->TakeForSending(0, 10)), (std::vector<std::string>{"lost 4", "lost 1", "6", "7"}));
}

// A child writes as fast as it can and tells after each Add returned; killed
// in the middle, every message it was told committed is there, in order.
TEST_F(OutboxFile, KeepsEveryCommittedMessageAcrossASigkill) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string error;
        auto outbox = Outbox::Open(Path(), {}, error);
        if (!outbox) ::_exit(2);
        for (int n = 0;; ++n) {
            if (!outbox->Add("message " + std::to_string(n), Outbox::Clock::now(), error)) ::_exit(3);
            const std::string line = std::to_string(n) + "\n";
            if (::write(pipe_fds[1], line.data(), line.size()) < 0) ::_exit(4);
        }
    }
    ::close(pipe_fds[1]);
    FILE* told = ::fdopen(pipe_fds[0], "r");
    int last = -1;
    while (last < 200 && std::fscanf(told, "%d", &last) == 1) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (std::fscanf(told, "%d", &last) == 1) {
    }
    std::fclose(told);
    ASSERT_GE(last, 200);

    auto outbox = OpenOutbox();
    const auto messages = outbox->TakeForSending(0, 1000000);
    ASSERT_GE(messages.size(), static_cast<std::size_t>(last + 1));
    for (int n = 0; n <= last; ++n) EXPECT_EQ(messages[static_cast<std::size_t>(n)].payload, "message " + std::to_string(n));
}

}  // namespace
