// The System event page: alarm and sleep-key lines from the library's
// threads, the 100-line list and the suspend.
#include <QListWidget>

#include <atomic>
#include <thread>

#include "DialogConfigTab5.h"
#include "process_support.h"
#include "protocol.h"
#include "page_clock.h"
#include "resource.h"
#include "utility_fixture.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;

// 2026-03-07 09:05:04: nothing in the time stamp is padded.
QDateTime FixedClock() { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)); }
// What FixedClock gives as a prefix, trailing space included. Stamped puts it before each expected
// text and the interleaving test cuts it off by its length, so it must change together with the
// clock.
constexpr const char* STAMP = "2026/3/7 9:5:4 ";

// Fixes the page's clock so that whole lines can be compared, and sends board events from the
// simulated board. The lines arrive through other threads, so a test waits for them with events
// running before it looks at the list.
class EventPageTest : public UtilityTest {
protected:
    void SetUp() override {
        UtilityTest::SetUp();
        SetLocalClock(&FixedClock);
    }
    void TearDown() override {
        UtilityTest::TearDown();
        // The clock is set outside the fixture object and would otherwise stay fixed for the tests
        // that follow.
        SetLocalClock(&QDateTime::currentDateTime);
    }

    // The cast is unchecked: the control must exist on page 4 and be a QListWidget.
    QListWidget& List() { return *static_cast<QListWidget*>(FindControl(Page(4), IDC_EVENT_LIST)); }
    QStringList Lines() {
        QStringList lines;
        for (int i = 0; i < List().count(); ++i) lines << List().item(i)->text();
        return lines;
    }
    // Returns true at `count` lines or more, so a test that needs an exact number compares the
    // list afterwards.
    bool WaitForLines(int count) {
        return ProcessEventsUntil([&] { return List().count() >= count; });
    }
    void Alarm(std::uint8_t bits) { m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {bits}); }
    void SleepKey() { m_board.SendEvent(vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP}); }
};

QStringList Stamped(std::initializer_list<const char*> texts) {
    QStringList lines;
    for (const char* text : texts) lines << QString::fromUtf8(STAMP) + QString::fromUtf8(text);
    return lines;
}

TEST_F(EventPageTest, AnAlarmAddsOneLinePerKnownBitInOrder) {
    StartAndLoad();
    struct Case {
        std::uint8_t bits;
        QStringList lines;
    };
    // Bit 0 stands for the first text and bit 4 for the fifth. 0xE4 is 1110 0100: bit 2 gives
    // "Over temperature", while bits 5 to 7 have no text and add no line.
    const Case cases[] = {
        {0x03, Stamped({"Over voltage", "Lower voltage"})},
        {0x1F, Stamped({"Over voltage", "Lower voltage", "Over temperature", "Lower temperature", "Fan error"})},
        {0xE4, Stamped({"Over temperature"})},
    };
    for (const auto& c : cases) {
        List().clear();
        Alarm(c.bits);
        ASSERT_TRUE(WaitForLines(static_cast<int>(c.lines.size())));
        // The condition never holds, so this runs events for the full 100 ms; a surplus line would
        // then show up in the comparison.
        ProcessEventsUntil([] { return false; }, 100ms);  // no further line follows
        EXPECT_EQ(Lines(), c.lines) << int(c.bits);
    }
    List().clear();
    Alarm(0x20);
    SleepKey();  // a line that follows, to show that 0x20 gave none
    ASSERT_TRUE(WaitForLines(1));
    EXPECT_EQ(Lines().first(), Stamped({"Sleep Key"}).first());
}

TEST_F(EventPageTest, EventsArriveWhileAnotherTabIsShown) {
    StartAndLoad();
    // Guards the point of the test: the event has to arrive while the page is hidden.
    ASSERT_FALSE(Page(4).isVisible());
    Alarm(0x10);
    ASSERT_TRUE(WaitForLines(1));
    SelectTab(4);
    EXPECT_EQ(Lines(), Stamped({"Fan error"}));
}

TEST_F(EventPageTest, TheListKeepsTheNewest100Lines) {
    StartAndLoad();
    // Fills the list to its limit with "old 0" to "old 99". The two alarm lines then push out "old
    // 0" and "old 1", which leaves "old 2" on top and the new lines in rows 98 and 99.
    for (int i = 0; i < 100; ++i) List().addItem(QStringLiteral("old %1").arg(i));
    Alarm(0x03);
    // The count is 100 before and after, so waiting for a number of lines would return at once;
    // the text of the last row tells when both have come.
    ASSERT_TRUE(ProcessEventsUntil([&] { return List().item(99)->text().endsWith("Lower voltage"); }));
    EXPECT_EQ(List().count(), 100);
    EXPECT_EQ(List().item(0)->text(), "old 2");
    EXPECT_EQ(List().item(98)->text(), Stamped({"Over voltage"}).first());
    EXPECT_EQ(List().currentRow(), 99);
}

TEST_F(EventPageTest, TwoEventsAtOnceKeepEachEventsLinesInOrder) {
    StartAndLoad();
    Alarm(0x1F);
    Alarm(0x1F);
    ASSERT_TRUE(WaitForLines(10));
    const QStringList lines = Lines();
    // Each event's five lines appear in table order, whatever the interleaving.
    const QStringList order = {"Over voltage", "Lower voltage", "Over temperature", "Lower temperature", "Fan error"};
    // For each event, the index of the text it should show next. The lines do not say which event
    // they belong to, so the loop assigns them.
    std::array<int, 2> next{};
    for (const QString& line : lines) {
        const int text = static_cast<int>(order.indexOf(line.mid(static_cast<int>(strlen(STAMP)))));
        ASSERT_GE(text, 0) << line.toStdString();
        // Event 0 takes the line if it fits, else event 1 must. With texts 0, 0, 1 the first goes
        // to event 0 (next is 1, 0), the second to event 1 (1, 1) and the third to event 0 again
        // (2, 1). When both expect the same text, either choice leads to the same state.
        const int event = next[0] == text ? 0 : 1;
        ASSERT_EQ(next[static_cast<std::size_t>(event)], text) << lines.join('\n').toStdString();
        ++next[static_cast<std::size_t>(event)];
    }
}

TEST_F(EventPageTest, HandlersOnManyThreadsAtOnceLoseNoLine) {
    StartAndLoad();
    // The library's threads are simulated directly here, eight at a time.
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Bit 0 alone gives one line per alarm, so 8 threads with 5 alarms each make the 40
            // lines expected below.
            for (int j = 0; j < 5; ++j) m_board.SendEvent(vrx::EVENT_SYSTEM_ALARM, {0x01});
            ++done;
        });
    // Events must keep running here while the threads send, so the joins come after the wait and
    // not before it.
    ASSERT_TRUE(ProcessEventsUntil([&] { return done == 8 && List().count() >= 40; }, 10s));
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(List().count(), 40);
}

TEST_F(EventPageTest, ASleepKeyLogsThenSuspendsAndSaysSoOnlyOnSuccess) {
    StartAndLoad();
    // Accepts the suspend, which gives the second line; the refusing one further down gives a
    // message box in its place.
    auto accepting = std::make_shared<FakeSuspend>(true);
    m_dialog->EventPage().SetSuspendService(accepting);
    SleepKey();
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(Lines(), Stamped({"Sleep Key", "The system is suspended."}));
    EXPECT_EQ(accepting->Calls(), 1);
    EXPECT_TRUE(m_boxes->Texts().isEmpty());

    List().clear();
    auto refusing = std::make_shared<FakeSuspend>(false);
    m_dialog->EventPage().SetSuspendService(refusing);
    SleepKey();
    // Waits for the box and not for a line, because the sleep key's own line is logged before the
    // suspend is tried.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !m_boxes->Texts().isEmpty(); }));
    EXPECT_EQ(m_boxes->Texts(), QStringList{"Suspend Failed!!!"});
    EXPECT_EQ(m_boxes->Captions(), QStringList{"VRX4620_Utility"});
    EXPECT_EQ(m_boxes->Owners(), std::vector<QWidget*>{&Page(4)});
    EXPECT_EQ(Lines(), Stamped({"Sleep Key"}));
    EXPECT_EQ(refusing->Calls(), 1);
}

// Through the board service's socket the sleep key is the service's: the page
// logs it and says so, and asks for no suspend.
TEST_F(EventPageTest, ThroughTheServiceTheSleepKeyIsLeftToIt) {
    // Holds the socket, the configuration and the service's state, so it must outlive the service
    // and is removed after the inner block.
    const std::string folder = vrxdtest::MakeTemporaryDirectory();
    const std::string socket = folder + "/board.sock";
    vrxdtest::WriteFile(folder + "/vrx4620d.toml", "sleep_key = \"ignore\"\nstate_dir = \"" + folder + "\"\n");
    {
        // No system bus for the service: it reaches no logind, the machine's least of all.
        vrxdtest::ChildProcess service({VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", socket, "--config",
                                        folder + "/vrx4620d.toml"},
                                       {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + folder + "/no-bus"});
        // The utility may connect only once the service has its board; WaitFor gives a negative
        // value when the text does not come.
        ASSERT_GE(service.Output().WaitFor("the board answers"), 0) << service.Output().Text();
        ::setenv("VRX4620_PORT", socket.c_str(), 1);
        StartAndLoad();
        // Would accept a suspend, so zero calls below mean that the page did not ask, not that it
        // was refused.
        auto suspend = std::make_shared<FakeSuspend>(true);
        m_dialog->EventPage().SetSuspendService(suspend);
        SleepKey();
        ASSERT_TRUE(WaitForLines(2));
        EXPECT_EQ(Lines(), Stamped({"Sleep Key", "The service handles the sleep key."}));
        EXPECT_EQ(suspend->Calls(), 0);
        EXPECT_GE(service.Output().WaitFor("sleep key: ignored (sleep_key = ignore)"), 0) << service.Output().Text();
        // Closes the client while the service still runs; the service ends with this block.
        CloseUtility();
    }
    ::setenv("VRX4620_PORT", m_board.PortPath().c_str(), 1);
    vrxdtest::RemoveTree(folder);
}

TEST_F(EventPageTest, HandlersLeaveTheListAloneOnceTheWindowIsGone) {
    StartAndLoad();
    m_dialog->EventPage().SetSuspendService(std::make_shared<FakeSuspend>(true));
    // Twenty alarms of five lines each make it likely that some are still under way when the
    // window closes.
    for (int i = 0; i < 20; ++i) Alarm(0x1F);
    CloseUtility();
    // Events still on their way find no page; nothing crashes or hangs.
    ProcessEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(DisconnectCalls(), 1);
}

}  // namespace
}  // namespace vrxtest
