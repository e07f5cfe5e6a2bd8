// The Power page: thresholds, power type, delays and the RTC wake-up.
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

#include "page_clock.h"
#include "resource.h"
#include "utility_fixture.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;
using vrx::KIND_GET;
using vrx::KIND_SET;

constexpr int POWER_TAB = 2;

const std::vector<std::pair<int, int>> POWER_STAGES = {
    {KIND_GET, 0x12}, {KIND_GET, 0x10}, {KIND_GET, 0x11}, {KIND_GET, 0x13}, {KIND_GET, 0x1B},
};

QDateTime FivePastTwo() { return QDateTime(QDate(2026, 12, 15), QTime(14, 5, 9)); }

class PowerPageTest : public UtilityTest {
protected:
    void SetUp() override {
        UtilityTest::SetUp();
        SetLocalClock(&FivePastTwo);
    }
    void TearDown() override {
        UtilityTest::TearDown();
        SetLocalClock(&QDateTime::currentDateTime);
    }
    QWidget& Power() { return Page(POWER_TAB); }
    void ShowAndLoad() { UtilityTest::ShowAndLoad(POWER_TAB); }
};

TEST_F(PowerPageTest, LoadsInFiveStagesAndShowsEachValueByItsTable) {
    const DeviceTextsCase cases[] = {
        {"board defaults",
         {},
         {{IDC_THRESHOLD, "11.5V  10.5V    23.0V   21.0V"},
          {IDC_POWER_OFF_TIMER, "20 sec"},
          {IDC_POWER_ON_TIMER, "10 sec"},
          {IDC_DELAY_OFF, "Disable"},
          {IDC_DELAY_ON, "Disable"},
          {IDC_ALARM_HOUR, "0"},
          {IDC_RTC_FUNCTION, "Disable"}}},
        {"reported values",
         // Delay byte: off option 5 (bits 0-2), on option 2 (bits 3-5), off enabled (bit 6).
         {{0x12, {2}}, {0x10, {4}}, {0x11, {0x55}}, {0x13, {6, 30, 59}}, {0x1B, {1}}},
         {{IDC_THRESHOLD, "12.5V  11.0V    25.0V   22.0V"},
          {IDC_POWER_TYPE, "Undefined"},
          {IDC_POWER_OFF_TIMER, "1 Hour"},
          {IDC_POWER_ON_TIMER, "1 Min"},
          {IDC_DELAY_OFF, "Enable"},
          {IDC_DELAY_ON, "Disable"},
          {IDC_ALARM_HOUR, "6"},
          {IDC_ALARM_MINUTE, "30"},
          {IDC_ALARM_SECOND, "59"},
          {IDC_RTC_FUNCTION, "Enable"}}},
        {"values outside the tables",
         {{0x12, {4}}, {0x10, {3}}, {0x1B, {2}}},
         {{IDC_THRESHOLD, "Undefined"}, {IDC_POWER_TYPE, "12V"}, {IDC_RTC_FUNCTION, "Undefined"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_board.ClearFaults();
        for (const auto& [code, payload] : c.answers) AnswerWith(KIND_GET, code, payload);
        ShowAndLoad();
        ExpectStages(Requests(), POWER_STAGES);
        for (const auto& [box, text] : c.texts) EXPECT_EQ(ControlText(Power(), box), text) << box;
        EXPECT_EQ(qobject_cast<QLineEdit*>(FindControl(Power(), IDC_THRESHOLD))->alignment() & Qt::AlignHCenter,
                  Qt::AlignHCenter);
        CloseUtility();
    }
}

struct SetCase {
    std::vector<std::pair<int, int>> selections;  // choice box, index
    SetExpectation expected;
};

TEST_F(PowerPageTest, EverySetButtonSendsItsChoicesAndReadsBackOnlyAfterSuccess) {
    ShowAndLoad();
    const SetCase cases[] = {
        {{{IDC_THRESHOLD_CHOICE, 2}},
         {IDC_SET_THRESHOLD, 0x12, {2}, "Set Startup Shutdown Option Success.", "Set Startup Shutdown Option Failed!!!", 0x12}},
        // "1 Hour", "Enable", "1Min", "Disable": the library gets 5, 1, 2, 0.
        {{{IDC_POWER_OFF_TIMER_CHOICE, 5}, {IDC_DELAY_OFF_CHOICE, 1}, {IDC_POWER_ON_TIMER_CHOICE, 2}, {IDC_DELAY_ON_CHOICE, 0}},
         {IDC_SET_DELAY, 0x11, {0x55}, "Set Delay Time Option Success.", "Set Delay Time Option Failed!!!", 0x11}},
        {{{IDC_RTC_FUNCTION_CHOICE, 1}},
         {IDC_SET_RTC_FUNCTION, 0x1B, {1}, "Set RTC Control Success.", "Set RTC Control Failed!!!", 0x1B}},
    };
    for (const auto& c : cases) {
        for (const auto& [box, index] : c.selections) Choose(Power(), box, index);
        ExpectSetAction(Power(), c.expected);
    }
    EXPECT_EQ(ControlText(Power(), IDC_POWER_OFF_TIMER), "1 Hour");
    EXPECT_EQ(ControlText(Power(), IDC_POWER_ON_TIMER), "1 Min");
    EXPECT_EQ(ControlText(Power(), IDC_DELAY_OFF), "Enable");
    EXPECT_EQ(ControlText(Power(), IDC_DELAY_ON), "Disable");
}

TEST_F(PowerPageTest, SettingTheWakeUpTimeSetsTheClockToLocalTimeFirst) {
    ShowAndLoad();
    Choose(Power(), IDC_ALARM_HOUR_CHOICE, 6);
    Choose(Power(), IDC_ALARM_MINUTE_CHOICE, 30);
    Choose(Power(), IDC_ALARM_SECOND_CHOICE, 0);
    m_board.ClearRequests();
    Click(Power(), IDC_SET_WAKEUP_TIME);
    EXPECT_EQ(StatusLine(), "Set Alarm Timer Success.");
    auto requests = Requests();
    ASSERT_EQ(Commands(requests), (std::vector<std::pair<int, int>>{{KIND_SET, 0x09}, {KIND_SET, 0x13}, {KIND_GET, 0x13}}));
    EXPECT_EQ(requests[0].payload, (Bytes{14, 5, 9}));
    EXPECT_EQ(requests[1].payload, (Bytes{6, 30, 0}));
    EXPECT_EQ(ControlText(Power(), IDC_ALARM_HOUR), "6");
    EXPECT_EQ(ControlText(Power(), IDC_ALARM_MINUTE), "30");
    EXPECT_EQ(ControlText(Power(), IDC_ALARM_SECOND), "0");

    // A clock that cannot be set stops it there.
    RefuseSet(0x09);
    m_board.ClearRequests();
    Click(Power(), IDC_SET_WAKEUP_TIME);
    EXPECT_EQ(StatusLine(), "Set RTC Timer Failed!!!");
    EXPECT_EQ(Commands(Requests()), (std::vector<std::pair<int, int>>{{KIND_SET, 0x09}}));

    m_board.ClearFaults();
    RefuseSet(0x13);
    m_board.ClearRequests();
    Click(Power(), IDC_SET_WAKEUP_TIME);
    EXPECT_EQ(StatusLine(), "Set Alarm Timer Failed!!!");
    EXPECT_EQ(m_board.RequestCount(), 2u);
}

TEST_F(PowerPageTest, GetPowerTypeWithoutABoardShowsAQuestionMarkAndLeavesTheStatusLine) {
    ::setenv("VRX4620_PORT", "/nonexistent/vrx4620", 1);
    StartAndLoad();
    SelectTab(POWER_TAB);
    ASSERT_TRUE(WaitForLoad(POWER_TAB));
    for (int box : {IDC_THRESHOLD, IDC_POWER_TYPE, IDC_POWER_OFF_TIMER, IDC_POWER_ON_TIMER, IDC_DELAY_OFF, IDC_DELAY_ON,
                    IDC_ALARM_HOUR, IDC_ALARM_MINUTE, IDC_ALARM_SECOND, IDC_RTC_FUNCTION})
        EXPECT_EQ(ControlText(Power(), box), "?") << box;
    m_dialog->SetStatusLine(QStringLiteral("kept"));
    Click(Power(), IDC_GET_POWER_TYPE);
    EXPECT_EQ(ControlText(Power(), IDC_POWER_TYPE), "?");
    EXPECT_EQ(StatusLine(), "kept");
}

TEST_F(PowerPageTest, LoadDefaultWhileShownReloadsItAndKeepsTheChoices) {
    ShowAndLoad();
    Choose(Power(), IDC_THRESHOLD_CHOICE, 3);
    m_board.ClearRequests();
    Click(*m_dialog, IDC_LOAD_DEFAULT);
    EXPECT_EQ(m_boxes->Texts(), QStringList{"Load default success."});
    ASSERT_TRUE(WaitForLoad(POWER_TAB));
    auto expected = POWER_STAGES;
    expected.insert(expected.begin(), {KIND_SET, 0x08});
    EXPECT_EQ(Commands(Requests()), expected);
    EXPECT_EQ(qobject_cast<QComboBox*>(FindControl(Power(), IDC_THRESHOLD_CHOICE))->currentIndex(), 3);
    EXPECT_FALSE(StagedPage(0).Loaded());
    EXPECT_FALSE(StagedPage(1).Loaded());
}

TEST_F(PowerPageTest, TheTabOrderIsTheTemplates) {
    StartUtility();
    SelectTab(POWER_TAB);
    const std::vector<int> expected = {1001, 1007, 1002, 1004, 1003, 1005, 1008, 1006, 1009, 1010, 1011, 1012,
                                       1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1024};
    EXPECT_EQ(TabOrder(Power(), expected.front(), expected.size()), expected);
}

TEST_F(PowerPageTest, TwoPagesLoadingAtOnceInterleaveTheirStages) {
    StartAndLoad();
    m_board.ClearRequests();
    SelectTab(1);
    SelectTab(POWER_TAB);
    ASSERT_TRUE(WaitForLoad(1));
    ASSERT_TRUE(WaitForLoad(POWER_TAB));
    const auto commands = Commands(Requests());
    ASSERT_EQ(commands.size(), 8u + 5u);
    // Each page's own stages keep their order; the I/O page's fourth query
    // comes after the Power page's first.
    std::vector<std::pair<int, int>> power;
    for (const auto& command : commands)
        if (std::find(POWER_STAGES.begin(), POWER_STAGES.end(), command) != POWER_STAGES.end()) power.push_back(command);
    EXPECT_EQ(power, POWER_STAGES);
    const auto first_power = std::find(commands.begin(), commands.end(), POWER_STAGES[0]) - commands.begin();
    EXPECT_LT(first_power, 3);
}

}  // namespace
}  // namespace vrxtest
