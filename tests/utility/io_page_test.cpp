// The I/O page: outputs, inputs, LEDs, wake-on-LAN, external 12 V and fans.
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

#include "board.h"
#include "resource.h"
#include "utility_fixture.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;
using vrx::KIND_GET;
using vrx::KIND_SET;

constexpr int IO_TAB = 1;

// One read per stage, in the order the page sends them. The load and restart tests compare against
// it, and the latter also takes its last eight requests, so a new stage changes that number too.
const std::vector<std::pair<int, int>> IO_STAGES = {
    {KIND_GET, 0x21}, {KIND_GET, 0x22}, {KIND_GET, 0x33}, {KIND_GET, 0x36},
    {KIND_GET, 0x37}, {KIND_GET, 0x41}, {KIND_GET, 0x42}, {KIND_GET, 0x43},
};

// The tests compare the states of these controls with vectors of seven equal values; a control
// added here means changing those sevens.
const int MANUAL_FAN_CONTROLS[] = {IDC_CPU_FAN_TRACKBAR, IDC_TOP_FAN_TRACKBAR, IDC_FAN_KIT_TRACKBAR, IDC_CPU_FAN_POSITION,
                                   IDC_TOP_FAN_POSITION, IDC_FAN_KIT_POSITION, IDC_SET_FAN_VALUE};

// Choose, Io and Trackbar are public because the lambdas in SetCase are not members of the fixture
// and reach the page through a reference to it.
class IoPageTest : public UtilityTest {
public:
    using UtilityTest::Choose;
    QWidget& Io() { return Page(IO_TAB); }
    QSlider& Trackbar(int id) { return *qobject_cast<QSlider*>(FindControl(Io(), id)); }

protected:
    void ShowAndLoad() { UtilityTest::ShowAndLoad(IO_TAB); }
    std::vector<bool> ManualFanControlsEnabled() {
        std::vector<bool> enabled;
        for (int id : MANUAL_FAN_CONTROLS) enabled.push_back(FindControl(Io(), id)->isEnabled());
        return enabled;
    }
};

TEST_F(IoPageTest, LoadsInEightStagesWhenFirstShownAndShowsTheDevicesValues) {
    // 0x05 is 0101: inputs 1 and 3 are high, 2 and 4 low. It must be set before the page is shown,
    // since the load reads the inputs once.
    m_board.WithBoard([](vrxsim::Board& board) { board.SetInputs(0x05); });
    ShowAndLoad();
    ExpectStages(Requests(), IO_STAGES);

    const std::pair<int, const char*> texts[] = {
        {IDC_GPO1, "Low"},       {IDC_GPO4, "Low"},          {IDC_GPI1, "High"},         {IDC_GPI2, "Low"},
        {IDC_GPI3, "High"},      {IDC_GPI4, "Low"},          {IDC_LED1, "OFF"},          {IDC_LED5, "OFF"},
        {IDC_WAKE_ON_LAN, "Disable"}, {IDC_EXTERNAL_12V, "Disable"}, {IDC_CPU_FAN_POSITION, "50"},
        {IDC_FAN_KIT_POSITION, "50"}, {IDC_FAN_MODE, "Smart"},
    };
    for (const auto& [box, text] : texts) EXPECT_EQ(ControlText(Io(), box), text) << box;
    EXPECT_EQ(Trackbar(IDC_TOP_FAN_TRACKBAR).value(), 50);
    // The speed is not fixed by the test, so it is enough that the box shows something.
    EXPECT_FALSE(ControlText(Io(), IDC_CPU_FAN_RPM).isEmpty());
}

TEST_F(IoPageTest, ValuesOutsideTheTablesAreUndefined) {
    // One byte per LED: 0 is off, 1 red and 2 green; 3 and 0xFF lie outside the table. The answers
    // must be in place before the page loads.
    AnswerWith(KIND_GET, 0x33, {2, 1, 0, 3, 0xFF});
    AnswerWith(KIND_GET, 0x36, {2});
    AnswerWith(KIND_GET, 0x41, {37, 0, 100});
    // Speeds are unsigned 16-bit numbers with the low byte first: 0x10, 0x27 is 0x2710, or 10000,
    // and 0xFF, 0xFF is 65535, not -1.
    AnswerWith(KIND_GET, 0x42, {0x10, 0x27, 0x00, 0x00, 0xFF, 0xFF});
    AnswerWith(KIND_GET, 0x43, {2});
    ShowAndLoad();
    const std::pair<int, const char*> texts[] = {
        {IDC_LED1, "GREEN"},     {IDC_LED2, "RED"},           {IDC_LED3, "OFF"},           {IDC_LED4, "Undefined"},
        {IDC_LED5, "Undefined"}, {IDC_WAKE_ON_LAN, "Undefined"}, {IDC_CPU_FAN_POSITION, "37"}, {IDC_TOP_FAN_POSITION, "0"},
        {IDC_FAN_KIT_POSITION, "100"}, {IDC_CPU_FAN_RPM, "10000"}, {IDC_TOP_FAN_RPM, "0"},     {IDC_FAN_KIT_RPM, "65535"},
        {IDC_FAN_MODE, "Undefined"},
    };
    for (const auto& [box, text] : texts) EXPECT_EQ(ControlText(Io(), box), text) << box;
    EXPECT_EQ(Trackbar(IDC_CPU_FAN_TRACKBAR).value(), 37);
    EXPECT_EQ(Trackbar(IDC_FAN_KIT_TRACKBAR).value(), 100);
    // A mode outside the table leaves the manual fan controls as they were.
    EXPECT_EQ(ManualFanControlsEnabled(), std::vector<bool>(7, true));
}

TEST_F(IoPageTest, TheFanModeGreysAndEnablesTheManualFanControls) {
    ShowAndLoad();
    EXPECT_EQ(ControlText(Io(), IDC_FAN_MODE), "Smart");
    // Mode 0 is Smart and greys the seven controls; mode 1 is Manual and enables them. It is the
    // mode read back from the board that decides, as the failed read further down shows.
    EXPECT_EQ(ManualFanControlsEnabled(), std::vector<bool>(7, false));

    Choose(Io(), IDC_FAN_MODE_CHOICE, 1);
    Click(Io(), IDC_SET_FAN_MODE);
    EXPECT_EQ(StatusLine(), "Set Fan Mode success.");
    EXPECT_EQ(ControlText(Io(), IDC_FAN_MODE), "Manual");
    EXPECT_EQ(ManualFanControlsEnabled(), std::vector<bool>(7, true));

    // A failed read-back leaves them as they are.
    AnswerWith(KIND_GET, 0x43, {});
    Choose(Io(), IDC_FAN_MODE_CHOICE, 0);
    // The set itself goes through and the read-back fails, so the mode box turns to "?" although
    // Smart was chosen, and the controls stay enabled from the manual mode before.
    Click(Io(), IDC_SET_FAN_MODE);
    EXPECT_EQ(ControlText(Io(), IDC_FAN_MODE), "?");
    EXPECT_EQ(ManualFanControlsEnabled(), std::vector<bool>(7, true));
}

TEST_F(IoPageTest, MovingATrackbarShowsItsPositionAndSendsNothing) {
    ShowAndLoad();
    m_board.ClearRequests();
    // Goes to the minimum first, so that the step to 37 is a change whatever the board reported.
    Trackbar(IDC_CPU_FAN_TRACKBAR).triggerAction(QAbstractSlider::SliderToMinimum);
    Trackbar(IDC_CPU_FAN_TRACKBAR).setSliderPosition(37);
    EXPECT_EQ(ControlText(Io(), IDC_CPU_FAN_POSITION), "37");
    EXPECT_EQ(ControlText(Io(), IDC_TOP_FAN_POSITION), "50");
    EXPECT_EQ(ControlText(Io(), IDC_FAN_KIT_POSITION), "50");
    // Lets queued work run before the count, so that a request sent with a delay would show as
    // well.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_board.RequestCount(), 0u);
}

// One press of a Set button: `choose` prepares the page, then `expected` names the button, the
// command, the bytes sent, the two status texts and the command of the read-back.
struct SetCase {
    std::function<void(IoPageTest&)> choose;
    SetExpectation expected;
};

TEST_F(IoPageTest, EverySetButtonSendsItsChoicesAndReadsBackOnlyAfterSuccess) {
    ShowAndLoad();
    Choose(Io(), IDC_FAN_MODE_CHOICE, 1);
    Click(Io(), IDC_SET_FAN_MODE);  // manual, so that the fan Set button can be pressed
    // The cases run on one page in this order and choices carry over from one to the next. The
    // external 12 V case chooses nothing and still sends 1, the value its box starts with.
    const SetCase cases[] = {
        // The GPO choice boxes start at "High".
        {[](IoPageTest&) {}, {IDC_SET_GPO, 0x21, {0x0F}, "Set MDO Success.", "Set MDO Failed!!!", 0x21}},
        {[](IoPageTest& t) {
             // Builds on the case before, where the four outputs are high: clearing bits 0 and 2
             // turns 1111 into 1010, or 0x0A.
             t.Choose(t.Io(), IDC_GPO1_CHOICE, 0);
             t.Choose(t.Io(), IDC_GPO3_CHOICE, 0);
         },
         {IDC_SET_GPO, 0x21, {0x0A}, "Set MDO Success.", "Set MDO Failed!!!", 0x21}},
        {[](IoPageTest& t) {
             // The position in the choice box is the byte sent, one per LED in order; neighbours
             // differ, so swapped LEDs would be noticed.
             const int colours[] = {2, 0, 1, 0, 2};
             const int boxes[] = {IDC_LED1_CHOICE, IDC_LED2_CHOICE, IDC_LED3_CHOICE, IDC_LED4_CHOICE, IDC_LED5_CHOICE};
             for (int i = 0; i < 5; ++i) t.Choose(t.Io(), boxes[i], colours[i]);
         },
         {IDC_SET_LED, 0x33, {2, 0, 1, 0, 2}, "Set Program LED Control Success.", "Set Program LED Control Failed!!!", 0x33}},
        {[](IoPageTest& t) { t.Choose(t.Io(), IDC_WAKE_ON_LAN_CHOICE, 1); },
         {IDC_SET_WAKE_ON_LAN, 0x36, {1}, "Set Wake On Lan Success.", "Set Wake On Lan Failed!!!", 0x36}},
        {[](IoPageTest&) {},
         {IDC_SET_EXTERNAL_12V, 0x37, {1}, "Set External 12V Control Success.", "Set External1 2V Control Failed!!!", 0x37}},
        {[](IoPageTest& t) {
             // Covers both ends of the range, and three different values show that CPU, top and
             // kit fan go out in that order.
             t.Trackbar(IDC_CPU_FAN_TRACKBAR).setValue(37);
             t.Trackbar(IDC_TOP_FAN_TRACKBAR).setValue(0);
             t.Trackbar(IDC_FAN_KIT_TRACKBAR).setValue(100);
         },
         {IDC_SET_FAN_VALUE, 0x41, {37, 0, 100}, "Set Fan Value success.", "Set Fan Value failed!!!", 0x41}},
        {[](IoPageTest& t) { t.Choose(t.Io(), IDC_FAN_MODE_CHOICE, 1); },
         {IDC_SET_FAN_MODE, 0x43, {1}, "Set Fan Mode success.", "Set Fan Mode failed!!!", 0x43}},
    };
    for (const auto& c : cases) {
        c.choose(*this);
        ExpectSetAction(Io(), c.expected);
    }
}

TEST_F(IoPageTest, AfterSettingTheFansTheTrackbarsStandAtTheReportedValues) {
    ShowAndLoad();
    Choose(Io(), IDC_FAN_MODE_CHOICE, 1);
    // In smart mode the fan Set button is greyed, so the board has to be in manual mode before the
    // press below.
    Click(Io(), IDC_SET_FAN_MODE);
    Trackbar(IDC_CPU_FAN_TRACKBAR).setValue(37);
    // The board keeps the top fan at 90, whatever was asked.
    AnswerWith(KIND_GET, 0x41, {37, 90, 100});
    Click(Io(), IDC_SET_FAN_VALUE);
    EXPECT_EQ(StatusLine(), "Set Fan Value success.");
    EXPECT_EQ(ControlText(Io(), IDC_TOP_FAN_POSITION), "90");
    // Both the box and the trackbar follow the read-back and not the value that was sent.
    EXPECT_EQ(Trackbar(IDC_TOP_FAN_TRACKBAR).value(), 90);
    EXPECT_EQ(Trackbar(IDC_CPU_FAN_TRACKBAR).value(), 37);
}

TEST_F(IoPageTest, GetButtonsReadAgainWithoutTouchingTheStatusLine) {
    ShowAndLoad();
    // A text the page itself would not write, so any change to the status line is seen.
    m_dialog->SetStatusLine(QStringLiteral("kept"));
    // Changed after the load, so input 4 reads high because of the new request.
    m_board.WithBoard([](vrxsim::Board& board) { board.SetInputs(0x0F); });
    m_board.ClearRequests();
    Click(Io(), IDC_GET_GPI);
    Click(Io(), IDC_GET_FAN_RPM);
    EXPECT_EQ(Commands(Requests()), (std::vector<std::pair<int, int>>{{KIND_GET, 0x22}, {KIND_GET, 0x42}}));
    EXPECT_EQ(ControlText(Io(), IDC_GPI4), "High");
    EXPECT_EQ(StatusLine(), "kept");
}

TEST_F(IoPageTest, WithoutABoardEveryBoxReadsAQuestionMarkAndTheFanControlsStay) {
    ::setenv("VRX4620_PORT", "/nonexistent/vrx4620", 1);
    StartAndLoad();
    SelectTab(IO_TAB);
    ASSERT_TRUE(WaitForLoad(IO_TAB));
    for (int box : {IDC_GPO1, IDC_GPO4, IDC_GPI1, IDC_GPI4, IDC_LED1, IDC_LED5, IDC_WAKE_ON_LAN, IDC_EXTERNAL_12V,
                    IDC_CPU_FAN_POSITION, IDC_TOP_FAN_POSITION, IDC_FAN_KIT_POSITION, IDC_CPU_FAN_RPM, IDC_TOP_FAN_RPM,
                    IDC_FAN_KIT_RPM, IDC_FAN_MODE})
        EXPECT_EQ(ControlText(Io(), box), "?") << box;
    // No value ever arrived, so the trackbar stands at 0 while its box shows "?".
    EXPECT_EQ(Trackbar(IDC_CPU_FAN_TRACKBAR).value(), 0);
    // It is a mode read from the board that greys these controls; with none read they stay
    // enabled.
    EXPECT_EQ(ManualFanControlsEnabled(), std::vector<bool>(7, true));
}

TEST_F(IoPageTest, LoadDefaultWhileItLoadsRestartsItFromTheFirstStage) {
    StartAndLoad();
    m_board.ClearRequests();
    SelectTab(IO_TAB);
    // Three of the eight stages have been sent, so the button below is pressed in the middle of
    // the load.
    ASSERT_TRUE(WaitForRequests(3));
    Click(*m_dialog, IDC_LOAD_DEFAULT);
    EXPECT_EQ(m_boxes->Texts(), QStringList{"Load default success."});
    ASSERT_TRUE(WaitForLoad(IO_TAB));
    const auto commands = Commands(Requests());
    // The last eight requests must be one complete load in order; stages left over from the first
    // run would break the sequence.
    EXPECT_EQ(std::vector(commands.end() - 8, commands.end()), IO_STAGES);
    // The first stage is read once before the restart and once after it. A third time would mean
    // that another load ran as well.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), IO_STAGES[0]), 2);
}

TEST_F(IoPageTest, TheTabOrderIsTheTemplates) {
    StartUtility();
    SelectTab(IO_TAB);
    // Control ids in the order the Tab key visits them, which is not the order of their numbers.
    const std::vector<int> expected = {1001, 1004, 1005, 1006, 1007, 1008, 1009, 1011, 1002, 1010, 1012, 1015,
                                       1018, 1003, 1020, 1022, 1025, 1026, 1013, 1016, 1019, 1021, 1014, 1029,
                                       1023, 1030, 1032, 1017, 1034, 1035, 1037, 1038, 1024, 1036, 1040, 1027,
                                       1041, 1042, 1031, 1043, 1044, 1033, 1039, 1045, 1046};
    EXPECT_EQ(TabOrder(Io(), expected.front(), expected.size()), expected);
}

}  // namespace
}  // namespace vrxtest
