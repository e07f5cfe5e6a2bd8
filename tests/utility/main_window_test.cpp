// Start-up, the version line, the page switch, Load Default, Save and close.
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

#include "VRX4620.h"
#include "resource.h"
#include "utility_fixture.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;
using vrx::KIND_GET;
using vrx::KIND_SET;

constexpr std::uint8_t GET_HW_VERSION = 0x02;
constexpr std::uint8_t GET_DTP_VERSION = 0x03;
constexpr std::uint8_t GET_BL_VERSION = 0x04;
constexpr std::uint8_t LOAD_DEFAULT = 0x08;
constexpr std::uint8_t FLASH_UPDATE = 0x20;

// The System page's ten stages, in order.
const std::vector<std::pair<int, int>> SYSTEM_STAGES = {
    {KIND_GET, 0x01}, {KIND_GET, 0x0A}, {KIND_GET, 0x0B}, {KIND_GET, 0x24}, {KIND_GET, 0x1C},
    {KIND_GET, 0x15}, {KIND_GET, 0x16}, {KIND_GET, 0x17}, {KIND_GET, 0x18}, {KIND_GET, 0x2D},
};

std::vector<std::pair<int, int>> Tail(const std::vector<std::pair<int, int>>& commands, std::size_t count) {
    return {commands.end() - static_cast<std::ptrdiff_t>(std::min(count, commands.size())), commands.end()};
}

// A Get answer too short to be taken: the export fails at once.
vrxsim::Fault Unacceptable() {
    vrxsim::Fault fault;
    fault.payload = Bytes{};
    return fault;
}

using MainWindowTest = UtilityTest;

TEST_F(MainWindowTest, StartsWithTheVersionLineThenLoadsTheSystemPageOneStageEvery100Ms) {
    StartAndLoad();
    EXPECT_EQ(StatusLine(), "DLL ver : 1.1, PCB : C, MCU DTP : 3, MCU BL : 2");
    EXPECT_TRUE(m_boxes->Texts().isEmpty());

    const auto requests = Requests();
    std::vector<std::pair<int, int>> expected = {
        {KIND_GET, GET_HW_VERSION}, {KIND_GET, GET_DTP_VERSION}, {KIND_GET, GET_BL_VERSION}};
    expected.insert(expected.end(), SYSTEM_STAGES.begin(), SYSTEM_STAGES.end());
    ASSERT_EQ(Commands(requests), expected);
    // Each later stage waits 100 ms after the previous query has returned.
    for (std::size_t i = 4; i < requests.size(); ++i)
        EXPECT_GE(requests[i].received_at - requests[i - 1].received_at, 100ms) << "stage " << i - 3;
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_TRUE(Page(0).isVisible());
    for (int tab = 1; tab < 5; ++tab) EXPECT_FALSE(Page(tab).isVisible()) << tab;
}

struct VersionCase {
    std::vector<std::uint8_t> failing;
    const char* line;
};

TEST_F(MainWindowTest, AFailedVersionQueryShowsAQuestionMarkAndTheOthersAreStillAsked) {
    const VersionCase cases[] = {
        {{GET_HW_VERSION}, "DLL ver : 1.1, PCB : ?, MCU DTP : 3, MCU BL : 2"},
        {{GET_DTP_VERSION}, "DLL ver : 1.1, PCB : C, MCU DTP : ?, MCU BL : 2"},
        {{GET_BL_VERSION}, "DLL ver : 1.1, PCB : C, MCU DTP : 3, MCU BL : ?"},
        {{GET_HW_VERSION, GET_DTP_VERSION, GET_BL_VERSION}, "DLL ver : 1.1, PCB : ?, MCU DTP : ?, MCU BL : ?"},
    };
    for (const auto& c : cases) {
        for (std::uint8_t code : c.failing) Answer(KIND_GET, code, Unacceptable());
        StartUtility();
        EXPECT_EQ(StatusLine(), c.line);
        CloseUtility();
        m_board.ClearFaults();
    }
}

TEST_F(MainWindowTest, BoardRevisionsAreLetters) {
    for (const auto& [revision, text] : {std::pair{0, "PCB : A"}, {1, "PCB : B"}, {2, "PCB : C"}}) {
        AnswerWith(KIND_GET, GET_HW_VERSION, {static_cast<std::uint8_t>(revision)});
        StartUtility();
        EXPECT_TRUE(StatusLine().contains(text)) << StatusLine().toStdString();
        CloseUtility();
    }
}

TEST_F(MainWindowTest, AFailedConnectIsReportedAndThePagesStillWorkAndDisconnectRunsOnce) {
    ::setenv("VRX4620_PORT", "/nonexistent/vrx4620", 1);
    StartUtility();
    ASSERT_EQ(m_boxes->Texts(), QStringList{"Connect to device failed!!!"});
    EXPECT_EQ(m_boxes->Captions(), QStringList{"VRX4620_Utility"});
    EXPECT_EQ(m_boxes->Owners(), std::vector<QWidget*>{m_dialog.get()});
    EXPECT_EQ(StatusLine(), "DLL ver : 1.1");

    ASSERT_TRUE(WaitForLoad());
    for (int box : {IDC_MCU_VERSION, IDC_IGNITION, IDC_INPUT_VOLTAGE, IDC_WDT, IDC_WDT_TIMEOUT, IDC_WWAN1,
                    IDC_WWAN_WAKEUP1, IDC_WWAN2, IDC_WIFI1, IDC_BT, IDC_GPS, IDC_SIM_CARD})
        EXPECT_EQ(ControlText(Page(0), box), "?") << box;
    EXPECT_EQ(ControlText(Page(0), IDC_FREQUENCY_IN), "? Hz");
    EXPECT_FALSE(ControlText(Page(0), IDC_BIOS_VERSION).isEmpty());

    CloseUtility();
    EXPECT_EQ(DisconnectCalls(), 1);
    EXPECT_EQ(m_board.RequestCount(), 0u);
}

TEST_F(MainWindowTest, ClosingDisconnectsExactlyOnce) {
    StartAndLoad();
    EXPECT_EQ(DisconnectCalls(), 0);
    CloseUtility();
    EXPECT_EQ(DisconnectCalls(), 1);
}

TEST_F(MainWindowTest, SelectingALoadedPageSendsNothingAndClearsTheStatusLine) {
    StartAndLoad();
    m_board.ClearRequests();
    SelectTab(4);
    EXPECT_EQ(StatusLine(), "");
    EXPECT_TRUE(Page(4).isVisible());
    EXPECT_FALSE(Page(0).isVisible());
    SelectTab(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Page(0).isVisible());
    EXPECT_EQ(m_board.RequestCount(), 0u);
}

TEST_F(MainWindowTest, APageHiddenWhileLoadingFinishesItsStages) {
    StartUtility();
    ASSERT_TRUE(WaitForRequests(3 + 2));
    SelectTab(4);
    ASSERT_TRUE(WaitForLoad());
    EXPECT_FALSE(Page(0).isVisible());
    EXPECT_EQ(Tail(Commands(Requests()), 10), SYSTEM_STAGES);
    EXPECT_NE(ControlText(Page(0), IDC_SIM_CARD), "");
}

TEST_F(MainWindowTest, PagesLoadTheFirstTimeTheyAreShown) {
    StartAndLoad();
    for (int tab = 1; tab < 4; ++tab) {
        EXPECT_FALSE(StagedPage(tab).Loaded()) << tab;
        SelectTab(tab);
        EXPECT_TRUE(StagedPage(tab).Loaded()) << tab;
    }
}

TEST_F(MainWindowTest, LoadDefaultResetsTheFirstThreePagesAndReloadsTheShownOne) {
    StartAndLoad();
    for (int tab : {1, 2, 3, 0}) SelectTab(tab);
    for (int tab : {1, 2, 3}) ASSERT_TRUE(WaitForLoad(tab));
    m_board.ClearRequests();
    m_dialog->SetStatusLine(QStringLiteral("kept"));

    Click(*m_dialog, IDC_LOAD_DEFAULT);
    EXPECT_EQ(m_boxes->Texts(), QStringList{"Load default success."});
    EXPECT_FALSE(StagedPage(1).Loaded());
    EXPECT_FALSE(StagedPage(2).Loaded());
    EXPECT_TRUE(StagedPage(3).Loaded());
    ASSERT_TRUE(WaitForLoad());
    auto expected = SYSTEM_STAGES;
    expected.insert(expected.begin(), {KIND_SET, LOAD_DEFAULT});
    EXPECT_EQ(Commands(Requests()), expected);
    EXPECT_EQ(StatusLine(), "kept");
}

TEST_F(MainWindowTest, AFailedLoadDefaultResetsNothing) {
    StartAndLoad();
    SelectTab(1);
    SelectTab(0);
    ASSERT_TRUE(WaitForLoad(1));
    m_board.ClearRequests();
    RefuseSet(LOAD_DEFAULT);
    Click(*m_dialog, IDC_LOAD_DEFAULT);
    EXPECT_EQ(m_boxes->Texts(), QStringList{"Load default failed!!!"});
    EXPECT_TRUE(StagedPage(0).Loaded());
    EXPECT_TRUE(StagedPage(1).Loaded());
    ProcessEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(Commands(Requests()), (std::vector<std::pair<int, int>>{{KIND_SET, LOAD_DEFAULT}}));
}

TEST_F(MainWindowTest, LoadDefaultOnTheEventTabReloadsTheSystemPageOnlyWhenItIsShownAgain) {
    StartAndLoad();
    SelectTab(4);
    m_board.ClearRequests();
    Click(*m_dialog, IDC_LOAD_DEFAULT);
    ProcessEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(m_board.RequestCount(), 1u);
    EXPECT_FALSE(StagedPage(0).Loaded());

    SelectTab(0);
    ASSERT_TRUE(WaitForLoad());
    EXPECT_EQ(Tail(Commands(Requests()), 10), SYSTEM_STAGES);
    EXPECT_EQ(m_board.RequestCount(), 11u);
}

TEST_F(MainWindowTest, LoadDefaultDuringTheStagedLoadRestartsItFromTheFirstStage) {
    StartUtility();
    ASSERT_TRUE(WaitForRequests(3 + 4));
    Click(*m_dialog, IDC_LOAD_DEFAULT);
    ASSERT_TRUE(WaitForLoad());
    const auto commands = Commands(Requests());
    EXPECT_EQ(Tail(commands, 10), SYSTEM_STAGES);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), SYSTEM_STAGES[0]), 2);
}

TEST_F(MainWindowTest, SaveWritesTheFlashAndReportsTheOutcome) {
    for (const bool refused : {false, true}) {
        if (refused) RefuseSet(FLASH_UPDATE);
        StartAndLoad();
        m_board.ClearRequests();
        Click(*m_dialog, IDC_SAVE);
        EXPECT_EQ(StatusLine(), refused ? "Update Flash Failed!!!" : "Update Flash Success.");
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, KIND_SET);
        EXPECT_EQ(requests[0].command, FLASH_UPDATE);
        EXPECT_EQ(requests[0].payload, Bytes{0x01});
        CloseUtility();
    }
}

TEST_F(MainWindowTest, TheWindowHasAFixedSizeAndTheTemplateTexts) {
    StartUtility();
    EXPECT_EQ(m_dialog->windowTitle(), "VRX4620_Utility");
    EXPECT_EQ(m_dialog->minimumSize(), m_dialog->maximumSize());
    auto* tabs = static_cast<TabControl*>(FindControl(*m_dialog, IDC_TAB_CONTROL));
    QStringList captions;
    for (int i = 0; i < tabs->Bar()->count(); ++i) captions << tabs->Bar()->tabText(i);
    EXPECT_EQ(captions, (QStringList{"Config 1", "Config 2", "Config 3", "G-Sensor", "System Event"}));
    for (int tab = 0; tab < 5; ++tab) EXPECT_TRUE(tabs->rect().contains(Page(tab).geometry())) << tab;
}

TEST_F(MainWindowTest, TheTabOrderRunsThroughTheShownPageBeforeTheStatusLine) {
    StartUtility();
    auto* tabs = static_cast<TabControl*>(FindControl(*m_dialog, IDC_TAB_CONTROL));
    std::vector<QWidget*> chain;
    QWidget* control = tabs->Bar();
    do {
        if ((control->focusPolicy() & Qt::TabFocus) && control->isVisible()) chain.push_back(control);
        control = control->nextInFocusChain();
    } while (control != tabs->Bar());
    const auto at = [&](QWidget* widget) { return std::find(chain.begin(), chain.end(), widget) - chain.begin(); };
    const std::vector<QWidget*> expected_order = {
        tabs->Bar(),
        FindControl(Page(0), IDC_BIOS_VERSION),
        FindControl(Page(0), IDC_UPDATE),
        FindControl(Page(0), IDC_WWAN1_CHOICE),
        FindControl(Page(0), IDC_SELECT_SIM_CARD),
        FindControl(*m_dialog, IDC_STATUS_LINE),
        FindControl(*m_dialog, IDC_LOAD_DEFAULT),
        FindControl(*m_dialog, IDC_SAVE),
    };
    for (std::size_t i = 1; i < expected_order.size(); ++i)
        EXPECT_LT(at(expected_order[i - 1]), at(expected_order[i])) << i;
    EXPECT_LT(at(expected_order.back()), static_cast<std::ptrdiff_t>(chain.size()));
}

TEST_F(MainWindowTest, EnterPressesOnlyTheFocusedButtonAndNeverEndsTheProgram) {
    StartAndLoad();
    m_board.ClearRequests();
    const auto press_enter_on = [&](QWidget& window, int id) {
        QWidget* control = FindControl(window, id);
        control->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &enter);
    };
    press_enter_on(*m_dialog, IDC_STATUS_LINE);
    press_enter_on(Page(0), IDC_MCU_VERSION);
    EXPECT_EQ(m_board.RequestCount(), 0u);
    EXPECT_TRUE(m_dialog->isVisible());

    press_enter_on(*m_dialog, IDC_SAVE);
    EXPECT_EQ(Commands(Requests()), (std::vector<std::pair<int, int>>{{KIND_SET, FLASH_UPDATE}}));
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(MainWindowTest, TheAboutBoxIsReachedFromTheContextMenu) {
    StartUtility();
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), m_dialog->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(m_dialog.get(), &request);
    EXPECT_EQ(m_boxes->MenuEntries(), QStringList{"&About VRX4620_Utility..."});
    EXPECT_EQ(m_boxes->Dialogs(),
              QStringList{"About VRX4620_Utility | VRX4620_Utility, Version 1.1 | Board utility for the VRX4620"});
}

}  // namespace
}  // namespace vrxtest
