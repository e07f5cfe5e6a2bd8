// The G-sensor page: register access, the register table, the live axes and
// their plot.
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "DialogConfigTab4.h"
#include "gsensor_page_registers.h"
#include "resource.h"
#include "utility_fixture.h"

namespace vrxtest {
namespace {

using namespace std::chrono_literals;
using vrx::KIND_GET;
using vrx::KIND_SET;

constexpr int GSENSOR_TAB = 3;
// The command number for reads and writes alike; the kind of the request tells them apart.
constexpr std::uint8_t GSENSOR = 0x23;

TEST(GsensorRegisters, TheWriteEntryIsReadAsAHexByte) {
    // A blank counts as the digit 0, so "A " is 0xA0, or 160. Of longer entries the low byte
    // remains: "1FF" gives 0xFF. For "12345678" the result 0x67 comes from the sixth and seventh
    // digits, so the eighth has no part in it.
    const std::pair<const char*, int> cases[] = {
        {"0x1F", 31}, {"1f", 31}, {"FFF", 255}, {"", 0},     {"A ", 160},       {"1FF", 255},
        {"0xFF", 255}, {"FF", 255}, {"0A", 10}, {"zz", 0}, {"12345678", 0x67},
    };
    for (const auto& [text, byte] : cases) EXPECT_EQ(ParseHexByte(QString::fromUtf8(text)), byte) << text;
}

TEST(GsensorRegisters, ListEntriesNameRegister0And29To57Only) {
    // Entry 0 is register 0; entries 1 to 29 are the register 28 higher, so 17 gives 45. Entries
    // outside 0 to 29 give -1.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 29}, {17, 45}, {29, 57}, {-1, -1}, {30, -1}};
    for (const auto& [entry, address] : cases) EXPECT_EQ(RegisterAddress(entry), address) << entry;
}

TEST(GsensorRegisters, AxesAreSigned16BitLowByteFirst) {
    // The low byte comes first: 0x00, 0xFF is 0xFF00, or 65280, which as a signed 16-bit number is
    // 65280 - 65536 = -256.
    EXPECT_EQ(vrxctl::DecodeAxis(0x00, 0xFF), -256);
    EXPECT_EQ(vrxctl::DecodeAxis(0xFF, 0xFF), -1);
    EXPECT_EQ(vrxctl::DecodeAxis(0x10, 0x00), 16);
    EXPECT_EQ(vrxctl::DecodeAxis(0xFF, 0x7F), 32767);
}

// Gives access to the page's controls and tells the periodic axis reads from the other G-sensor
// requests, which share their command number.
class GsensorPageTest : public UtilityTest {
protected:
    CDialogConfigTab4& Gsensor() { return static_cast<CDialogConfigTab4&>(Page(GSENSOR_TAB)); }
    QTreeWidget& Table() { return *qobject_cast<QTreeWidget*>(FindControl(Gsensor(), IDC_GSENSOR_TABLE)); }
    QStringList Column(int column) {
        QStringList texts;
        for (int row = 0; row < Table().topLevelItemCount(); ++row) texts << Table().topLevelItem(row)->text(column);
        return texts;
    }
    void SetEntryText(const char* text) {
        qobject_cast<QLineEdit*>(FindControl(Gsensor(), IDC_GSENSOR_WRITE_VALUE))->setText(QString::fromUtf8(text));
    }
    // A read names its first register and a byte count. Six bytes from register 50 cover the three
    // axes at two bytes each, and that payload is what sets this read apart.
    static bool IsAxisRead(const vrxsim::ReceivedRequest& request) {
        return request.kind == KIND_GET && request.command == GSENSOR && request.payload == Bytes{50, 6};
    }
    std::size_t AxisReads() {
        const auto requests = Requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), IsAxisRead));
    }
    // `payload` starts with the register address, as in a real answer, and an empty one makes the
    // read fail. `skip` lets that many reads through first and `times` limits how many are
    // answered this way. The match is by command alone, so axis reads count too.
    void AnswerGsensorRead(Bytes payload, int skip = 0, int times = -1) {
        vrxsim::Fault fault;
        fault.payload = std::move(payload);
        fault.skip = skip;
        fault.times = times;
        Answer(KIND_GET, GSENSOR, fault);
    }
};

TEST_F(GsensorPageTest, TheFirstShowingSwitchesTheSensorOnReadsItBackAndFillsTheTable) {
    ShowAndLoad(GSENSOR_TAB);
    const auto requests = Requests();
    // Axis reads may already follow the load, so the test looks at the first four requests and
    // accepts more.
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(Commands({requests.begin(), requests.begin() + 4}),
              (std::vector<std::pair<int, int>>{{KIND_SET, GSENSOR}, {KIND_GET, GSENSOR}, {KIND_GET, GSENSOR}, {KIND_GET, GSENSOR}}));
    // Register 45, one byte, value 0x0A. The read-back comes next, then register 0 alone, then 29
    // registers from 29 on, which ends at 57.
    EXPECT_EQ(requests[0].payload, (Bytes{45, 1, 0x0A}));
    EXPECT_EQ(requests[1].payload, (Bytes{45, 1}));
    EXPECT_EQ(requests[2].payload, (Bytes{0, 1}));
    EXPECT_EQ(requests[3].payload, (Bytes{29, 29}));

    EXPECT_EQ(StatusLine(), "Get all Gsensor Data Success.");
    EXPECT_EQ(ControlText(Gsensor(), IDC_GSENSOR_READ_VALUE), "0A ");
    // Registers 1 to 28 share one row, so from 29 on the row is the register less 27: DATAX0,
    // register 50, stands in row 23 and register 45 in row 18.
    QStringList numbers{"0", "1~28"};
    for (int reg = 29; reg <= 57; ++reg) numbers << QString::number(reg);
    EXPECT_EQ(Column(0), numbers);
    EXPECT_EQ(Column(1).mid(0, 3), (QStringList{"DEVID", "Reserved", "THRESH_TAP"}));
    EXPECT_EQ(Column(1)[23], "DATAX0");
    EXPECT_EQ(Column(3)[0], "E5 ");
    EXPECT_EQ(Column(3)[1], "");
    EXPECT_EQ(Column(3)[18], "0A ");  // POWER_CTL
    EXPECT_EQ(Table().headerItem()->text(4), "Description");
    EXPECT_EQ(Table().columnWidth(1), 110);
}

TEST_F(GsensorPageTest, TheTableShowsWhatTheTwoRequestsBrought) {
    struct Case {
        const char* name;
        Bytes answer;
        int skip;
        int rows;
        const char* status;
    };
    // A refresh sends two reads, register 0 and then the block from 29, and `skip` picks the one
    // to spoil. If the second fails, the rows for register 0 and the reserved range remain; if the
    // first fails, the table stays empty. A short answer still counts as success and gives all 31
    // rows.
    const Case cases[] = {
        {"ten values for twenty-nine", {29, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 31, "Get all Gsensor Data Success."},
        {"the second request failing", {}, 1, 2, "Get all Gsensor Data Failed!!!"},
        {"the first request failing", {}, 0, 0, "Get all Gsensor Data Failed!!!"},
    };
    ShowAndLoad(GSENSOR_TAB);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault would also catch an axis read, so no events should be run between arming it
        // and the click.
        AnswerGsensorRead(c.answer, c.skip, 1);
        Click(Gsensor(), IDC_GSENSOR_REFRESH);
        EXPECT_EQ(StatusLine(), c.status);
        EXPECT_EQ(Table().topLevelItemCount(), c.rows);
        m_board.ClearFaults();
    }
    AnswerGsensorRead({29, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 1);
    Click(Gsensor(), IDC_GSENSOR_REFRESH);
    // The ten values fill registers 29 to 38, which are rows 2 to 11; the registers after them
    // show zero.
    const QStringList values = Column(3);
    EXPECT_EQ(values[2], "01 ");   // register 29
    EXPECT_EQ(values[11], "0A ");  // register 38
    EXPECT_EQ(values[12], "00 ");  // register 39: not in the answer
    EXPECT_EQ(values[30], "00 ");  // register 57
}

TEST_F(GsensorPageTest, TheAxesAreDecodedAndFollowedByThePlot) {
    ShowAndLoad(GSENSOR_TAB);
    Click(Gsensor(), IDC_GSENSOR_PLOT);
    ASSERT_NE(Gsensor().PlotWindow(), nullptr);
    EXPECT_TRUE(Gsensor().PlotWindow()->isVisible());
    struct Case {
        Bytes answer;
        const char* x;
        const char* y;
        const char* z;
    };
    // Low byte first again: 0xF0, 0xFF is 0xFFF0, or -16, and 0x05, 0x01 is 0x0105, or 261. The
    // values differ between the two cases, so the wait for x cannot end on the older reading.
    const Case cases[] = {
        {{50, 0x10, 0x00, 0xF0, 0xFF, 0x05, 0x01}, "16", "-16", "261"},
        {{50, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, "-256", "-1", "256"},
    };
    for (const auto& c : cases) {
        AnswerGsensorRead(c.answer);
        ASSERT_TRUE(ProcessEventsUntil([&] { return ControlText(Gsensor(), IDC_DATAX) == c.x; }));
        EXPECT_EQ(ControlText(Gsensor(), IDC_DATAY), c.y);
        EXPECT_EQ(ControlText(Gsensor(), IDC_DATAZ), c.z);
        const auto plot = Gsensor().PlotWindow();
        // Series 0, 1 and 2 are x, y and z; the newest point is the last one.
        ASSERT_FALSE(plot->Points(0).isEmpty());
        EXPECT_EQ(plot->Points(0).last().y(), QString::fromUtf8(c.x).toInt());
        EXPECT_EQ(plot->Points(1).last().y(), QString::fromUtf8(c.y).toInt());
        EXPECT_EQ(plot->Points(2).last().y(), QString::fromUtf8(c.z).toInt());
    }
    // A failed read-back leaves the boxes as they were.
    AnswerGsensorRead({50});
    const std::size_t before = AxisReads();
    // Two more reads, since the board counts a read before the page has its answer. When the
    // second one arrives, the page is done with the first.
    ASSERT_TRUE(ProcessEventsUntil([&] { return AxisReads() >= before + 2; }));
    EXPECT_EQ(ControlText(Gsensor(), IDC_DATAX), "-256");
}

TEST_F(GsensorPageTest, TheRefreshTimerReadsOnlyWhileThePageIsShown) {
    ShowAndLoad(GSENSOR_TAB);
    // Several reads and not just one, to show that the timer repeats.
    ASSERT_TRUE(ProcessEventsUntil([&] { return AxisReads() >= 3; }));
    EXPECT_EQ(ControlText(Gsensor(), IDC_DATAZ), "256");

    SelectTab(0);
    m_board.ClearRequests();
    // Longer than the 400 ms before a first read, so a timer still running would be caught here.
    ProcessEventsUntil([] { return false; }, 700ms);
    EXPECT_EQ(m_board.RequestCount(), 0u);

    // Shown again: no second staged load, the first read 400 ms later.
    const auto shown_at = Clock::now();
    SelectTab(GSENSOR_TAB);
    ASSERT_TRUE(ProcessEventsUntil([&] { return AxisReads() >= 1; }));
    const auto requests = Requests();
    // A repeated load would begin with the write to register 45, so an axis read in front shows
    // that there was none.
    EXPECT_TRUE(IsAxisRead(requests.front()));
    // The start was taken before the tab change, so the measured time includes the switch itself.
    EXPECT_GE(requests.front().received_at - shown_at, 400ms);
    EXPECT_EQ(Table().topLevelItemCount(), 31);
}

TEST_F(GsensorPageTest, WithoutABoardTheFirstShowingFailsQuietly) {
    ::setenv("VRX4620_PORT", "/nonexistent/vrx4620", 1);
    ShowAndLoad(GSENSOR_TAB);
    EXPECT_EQ(StatusLine(), "Get all Gsensor Data Failed!!!");
    EXPECT_EQ(ControlText(Gsensor(), IDC_GSENSOR_READ_VALUE), "?");
    EXPECT_EQ(Table().topLevelItemCount(), 0);
    // Gives the refresh timer time to fire; the axis boxes must stay empty and not turn to "?"
    // like the read box.
    ProcessEventsUntil([] { return false; }, 700ms);
    for (int box : {IDC_DATAX, IDC_DATAY, IDC_DATAZ}) EXPECT_EQ(ControlText(Gsensor(), box), "") << box;
}

TEST_F(GsensorPageTest, ReadAndWriteUseTheSelectedRegisterAndTheParsedByte) {
    ShowAndLoad(GSENSOR_TAB);
    SelectTab(0);  // no axis reads in between
    // Entry 16 is register 16 + 28 = 44, the address both payloads below begin with.
    Choose(Gsensor(), IDC_GSENSOR_REGISTER, 16);  // 44 : BW_RATE
    SetEntryText("0x1F");
    m_board.ClearRequests();
    Click(Gsensor(), IDC_GSENSOR_WRITE);
    Click(Gsensor(), IDC_GSENSOR_READ);
    // Checked after the read as well: a single read leaves the status line of the write in place.
    EXPECT_EQ(StatusLine(), "Set Gsensor Data Success.");
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].payload, (Bytes{44, 1, 0x1F}));
    EXPECT_EQ(requests[1].payload, (Bytes{44, 1}));
    EXPECT_EQ(ControlText(Gsensor(), IDC_GSENSOR_READ_VALUE), "1F ");

    // Register 0 is read but never written: the library refuses it unsent.
    Choose(Gsensor(), IDC_GSENSOR_REGISTER, 0);
    m_board.ClearRequests();
    Click(Gsensor(), IDC_GSENSOR_READ);
    Click(Gsensor(), IDC_GSENSOR_WRITE);
    EXPECT_EQ(ControlText(Gsensor(), IDC_GSENSOR_READ_VALUE), "E5 ");
    EXPECT_EQ(StatusLine(), "Set Gsensor Data Failed!!!");
    // The one request is the read. The write must not reach the board.
    EXPECT_EQ(m_board.RequestCount(), 1u);
}

TEST_F(GsensorPageTest, LoadDefaultLeavesThePageAlone) {
    ShowAndLoad(GSENSOR_TAB);
    Click(*m_dialog, IDC_LOAD_DEFAULT);
    EXPECT_TRUE(Gsensor().Loaded());
    // Entry 17 is register 45, the one the first showing switches on and reads back.
    EXPECT_EQ(qobject_cast<QComboBox*>(FindControl(Gsensor(), IDC_GSENSOR_REGISTER))->currentIndex(), 17);
}

TEST_F(GsensorPageTest, TheTabOrderIsTheTemplates) {
    StartUtility();
    SelectTab(GSENSOR_TAB);
    const std::vector<int> expected = {IDC_GSENSOR_REGISTER, IDC_GSENSOR_READ,    IDC_GSENSOR_READ_VALUE,
                                       IDC_GSENSOR_WRITE,    IDC_GSENSOR_WRITE_VALUE, IDC_GSENSOR_TABLE,
                                       IDC_GSENSOR_REFRESH,  IDC_DATAX,           IDC_DATAY,
                                       IDC_DATAZ,            IDC_GSENSOR_PLOT};
    // The start and the number of steps come from the list itself, so a new control has to be
    // added there alone.
    EXPECT_EQ(TabOrder(Gsensor(), expected.front(), expected.size()), expected);
}

}  // namespace
}  // namespace vrxtest
