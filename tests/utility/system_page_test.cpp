// The System page: value texts, the BIOS box, the Set buttons and "Update".
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cstdio>
#include <fstream>

#include "board.h"
#include "resource.h"
#include "support/smbios_builder.h"
#include "utility_fixture.h"
#include "value_texts.h"

namespace vrxtest {
namespace {

using vrx::KIND_GET;
using vrx::KIND_SET;

TEST(ValueTexts, NumbersBecomeTheTextsOfTheirTables) {
    const std::pair<QString, const char*> cases[] = {
        {VoltageText(12345), "12.3 V"},     {VoltageText(9000), "9.0 V"},
        {VoltageText(-500), "-0.5 V"},      {McuVersionText(5), "VRX46M05"},
        {McuVersionText(123), "VRX46M123"}, {OnOffText(0), "Disable"},
        {OnOffText(1), "Enable"},           {OnOffText(2), "Undefined"},
        {OnOffText(-1), "Undefined"},       {IgnitionText(0), "OFF"},
        {IgnitionText(1), "ON"},            {IgnitionText(2), "Undefined"},
        {SimCardText(0), "External SIM CARD"}, {SimCardText(1), "Internal SIM CARD"},
        {SimCardText(7), "Undefined"},      {FrequencyText(50), "50 Hz"},
        {SecondsText(255), "255 Sec"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

using SystemPageTest = UtilityTest;

TEST_F(SystemPageTest, TheStagedLoadFillsEveryBoxFromTheDevice) {
    const DeviceTextsCase cases[] = {
        {"board defaults",
         {},
         {{IDC_MCU_VERSION, "VRX46M05"},
          {IDC_INPUT_VOLTAGE, "12.4 V"},
          {IDC_WDT, "Disable"},
          {IDC_WDT_TIMEOUT, "30 Sec"},
          {IDC_WWAN1, "Enable"},
          {IDC_WWAN_WAKEUP1, "Disable"},
          {IDC_WWAN2, "Disable"},
          {IDC_WIFI1, "Enable"},
          {IDC_BT, "Enable"},
          {IDC_GPS, "Enable"},
          {IDC_SIM_CARD, "External SIM CARD"}}},
        {"values outside the tables",
         {{0x01, {123}},
          {0x0A, {2}},
          {0x0B, {90, 0}},
          {0x24, {0x3C, 0x00}},
          {0x1C, {0x80, 255}},
          {0x15, {0x09}},
          {0x16, {0x08}},
          {0x17, {0x00}},
          {0x18, {2}},
          {0x2D, {0x01}}},
         {{IDC_MCU_VERSION, "VRX46M123"},
          {IDC_IGNITION, "Undefined"},
          {IDC_INPUT_VOLTAGE, "9.0 V"},
          {IDC_FREQUENCY_IN, "60 Hz"},
          {IDC_WDT, "Enable"},
          {IDC_WDT_TIMEOUT, "255 Sec"},
          {IDC_WWAN1, "Disable"},
          {IDC_WWAN_WAKEUP1, "Enable"},
          {IDC_WWAN2, "Enable"},
          {IDC_WIFI1, "Disable"},
          {IDC_BT, "Disable"},
          {IDC_GPS, "Undefined"},
          {IDC_SIM_CARD, "Internal SIM CARD"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_board.ClearFaults();
        for (const auto& [code, payload] : c.answers) AnswerWith(KIND_GET, code, payload);
        StartAndLoad();
        for (const auto& [box, text] : c.texts) EXPECT_EQ(ControlText(Page(0), box), text) << box;
        CloseUtility();
    }
}

TEST_F(SystemPageTest, TheBiosBoxShowsTheFirmwaresVersionOrUnknown) {
    const std::string table = "/tmp/vrx4620-utility-smbios-" + std::to_string(::getpid());
    {
        const auto bytes = Concat({BiosInformation(2, {"Vendor", "R1.07.2"}), EndOfTable()});
        std::ofstream(table, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    for (const auto& [path, text] : {std::pair{table, "R1.07.2"}, {table + ".missing", "unknown"}}) {
        ::setenv("VRX4620_SMBIOS_PATH", path.c_str(), 1);
        StartUtility();
        EXPECT_EQ(ControlText(Page(0), IDC_BIOS_VERSION), text);
        CloseUtility();
    }
    ::unsetenv("VRX4620_SMBIOS_PATH");
    std::remove(table.c_str());
}

TEST_F(SystemPageTest, TheChoiceBoxesHoldTheirListsAndInitialSelections) {
    StartUtility();
    struct Case {
        int box;
        int count;
        int selected;
        const char* selected_text;
    };
    const Case cases[] = {
        {IDC_WWAN1_CHOICE, 2, 1, "Enable"},   {IDC_WWAN_WAKEUP1_CHOICE, 2, 0, "Disable"},
        {IDC_WWAN2_CHOICE, 2, 1, "Enable"},   {IDC_WIFI1_CHOICE, 2, 1, "Enable"},
        {IDC_BT_CHOICE, 2, 1, "Enable"},      {IDC_GPS_CHOICE, 2, 1, "Enable"},
        {IDC_WDT_CHOICE, 2, 0, "Disable"},    {IDC_WDT_TIMEOUT_CHOICE, 253, 0, "3"},
        {IDC_SIM_CARD_CHOICE, 2, 0, "External SIM CARD"},
    };
    for (const auto& c : cases) {
        auto* box = qobject_cast<QComboBox*>(FindControl(Page(0), c.box));
        ASSERT_NE(box, nullptr) << c.box;
        EXPECT_EQ(box->count(), c.count) << c.box;
        EXPECT_EQ(box->currentIndex(), c.selected) << c.box;
        EXPECT_EQ(box->currentText(), c.selected_text) << c.box;
        EXPECT_FALSE(box->accessibleName().isEmpty()) << c.box;
    }
    auto* timeout = qobject_cast<QComboBox*>(FindControl(Page(0), IDC_WDT_TIMEOUT_CHOICE));
    EXPECT_EQ(timeout->itemText(252), "255");
    EXPECT_EQ(FindControl(Page(0), IDC_WWAN_WAKEUP1)->accessibleName(), "WWAN Wakeup 1 :");
    EXPECT_EQ(FindControl(Page(0), IDC_SIM_CARD_CHOICE)->accessibleName(), "SIM Card :");
    EXPECT_EQ(FindControl(Page(0), IDC_SET_WIFI)->accessibleDescription(), "WiFi");
    EXPECT_EQ(FindControl(Page(0), IDC_SET_GPS)->accessibleDescription(), "GPS");
    EXPECT_EQ(FindControl(Page(0), IDC_UPDATE)->accessibleDescription(), "System Information");
}

struct SetCase {
    std::vector<std::pair<int, int>> selections;  // choice box, index
    SetExpectation expected;
};

const SetCase SET_CASES[] = {
    {{{IDC_WWAN1_CHOICE, 1}, {IDC_WWAN_WAKEUP1_CHOICE, 0}, {IDC_WWAN2_CHOICE, 1}},
     {IDC_SET_WWAN, 0x15, {0x0A}, "Set WWAN Control Success.", "Set WWAN Control Failed!!!", 0x15}},
    {{{IDC_WWAN1_CHOICE, 0}, {IDC_WWAN_WAKEUP1_CHOICE, 1}, {IDC_WWAN2_CHOICE, 0}},
     {IDC_SET_WWAN, 0x15, {0x01}, "Set WWAN Control Success.", "Set WWAN Control Failed!!!", 0x15}},
    // The second WiFi switch is always asked on.
    {{{IDC_WIFI1_CHOICE, 0}}, {IDC_SET_WIFI, 0x16, {0x08}, "Set WiFi Control Success.", "Set WiFi Control Failed!!!", 0x16}},
    {{{IDC_WIFI1_CHOICE, 1}}, {IDC_SET_WIFI, 0x16, {0x09}, "Set WiFi Control Success.", "Set WiFi Control Failed!!!", 0x16}},
    {{{IDC_BT_CHOICE, 0}}, {IDC_SET_BT, 0x17, {0x00}, "Set BT Control Success.", "Set BT Control Failed!!!", 0x17}},
    {{{IDC_GPS_CHOICE, 0}}, {IDC_SET_GPS, 0x18, {0x00}, "Set GPS Control Success.", "Set GPS Control Failed!!!", 0x18}},
    {{{IDC_WDT_CHOICE, 1}},
     {IDC_SET_WDT, 0x1C, {0x80}, "Set Watchdog Control Success.", "Set Watchdog Control Failed!!!", 0x1C}},
    {{{IDC_WDT_TIMEOUT_CHOICE, 252}},
     {IDC_SET_WDT_TIMEOUT, 0x1D, {255}, "Set Watchdog Timer Success.", "Set Watchdog Timer Failed!!!", 0x1C}},
    {{{IDC_WDT_TIMEOUT_CHOICE, 0}},
     {IDC_SET_WDT_TIMEOUT, 0x1D, {3}, "Set Watchdog Timer Success.", "Set Watchdog Timer Failed!!!", 0x1C}},
    {{{IDC_SIM_CARD_CHOICE, 1}},
     {IDC_SELECT_SIM_CARD, 0x2D, {0x00, 0x01}, "Set SIM Card Select Success.", "Set SIM Card Select Failed!!!", 0x2D}},
};

TEST_F(SystemPageTest, EverySetButtonSendsItsSelectionsAndReadsBackOnlyAfterSuccess) {
    StartAndLoad();
    for (const auto& c : SET_CASES) {
        for (const auto& [box, index] : c.selections) Choose(Page(0), box, index);
        ExpectSetAction(Page(0), c.expected);
    }
}

TEST_F(SystemPageTest, ASuccessfulSetShowsWhatTheDeviceNowReports) {
    StartAndLoad();
    EXPECT_EQ(ControlText(Page(0), IDC_WDT), "Disable");
    Choose(Page(0), IDC_WDT_CHOICE, 1);
    Click(Page(0), IDC_SET_WDT);
    EXPECT_EQ(ControlText(Page(0), IDC_WDT), "Enable");

    // A failed Set keeps the box's text; a failed read-back after success
    // leaves the success message with "?" in the boxes.
    RefuseSet(0x1C);
    Choose(Page(0), IDC_WDT_CHOICE, 0);
    Click(Page(0), IDC_SET_WDT);
    EXPECT_EQ(StatusLine(), "Set Watchdog Control Failed!!!");
    EXPECT_EQ(ControlText(Page(0), IDC_WDT), "Enable");

    m_board.ClearFaults();
    AnswerWith(KIND_GET, 0x1C, {});
    Click(Page(0), IDC_SET_WDT);
    EXPECT_EQ(StatusLine(), "Set Watchdog Control Success.");
    EXPECT_EQ(ControlText(Page(0), IDC_WDT), "?");
    EXPECT_EQ(ControlText(Page(0), IDC_WDT_TIMEOUT), "?");
}

TEST_F(SystemPageTest, UpdateRereadsTheFourLiveValuesOnly) {
    StartAndLoad();
    const QString bios = ControlText(Page(0), IDC_BIOS_VERSION);
    m_dialog->SetStatusLine(QStringLiteral("something"));
    m_board.ClearRequests();
    m_board.WithBoard([](vrxsim::Board& board) { board.SetSupplyDecivolts(131); });
    Click(Page(0), IDC_UPDATE);
    EXPECT_EQ(StatusLine(), "");
    EXPECT_EQ(Commands(Requests()),
              (std::vector<std::pair<int, int>>{{KIND_GET, 0x01}, {KIND_GET, 0x0A}, {KIND_GET, 0x0B}, {KIND_GET, 0x24}}));
    EXPECT_EQ(ControlText(Page(0), IDC_INPUT_VOLTAGE), "13.1 V");
    EXPECT_EQ(ControlText(Page(0), IDC_BIOS_VERSION), bios);
    EXPECT_EQ(StagedPage(0).StageCounter(), 10);
}

}  // namespace
}  // namespace vrxtest
