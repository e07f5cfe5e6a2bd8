#include "DialogConfigTab4.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTreeWidget>

#include <array>

#include "VRX4620.h"
#include "gsensor_page_registers.h"
#include "resource.h"
#include "value_texts.h"

namespace {

// The register list starts at "45 : POWER_CTL", and the write entry box at
// 0A: the first showing switches the accelerometer to measuring.
constexpr int POWER_CTL_ENTRY = 17;
constexpr const char* FIRST_WRITE_VALUE = "0A";

constexpr ChoiceList CHOICES[] = {
    {IDC_GSENSOR_REGISTER, GSENSOR_REGISTER_LIST, {}, POWER_CTL_ENTRY},
};

// The refresh timer's first tick after each start-load.
constexpr int FIRST_REFRESH_DELAY_MS = 400;

constexpr PageDefinition PAGE = CheckedPage(IDD_CONFIG_TAB4, {{}, {}, CHOICES, {}, {}, {}, FIRST_REFRESH_DELAY_MS});

struct Column {
    const char* heading;
    int width;  // pixels
};

constexpr Column COLUMNS[] = {{"Num", 40}, {"Name", 110}, {"Type", 40}, {"Value", 40}, {"Description", 300}};
enum TableColumn { NUM, NAME, TYPE, VALUE, DESCRIPTION };

constexpr int READ_BUFFER_SIZE = 128;
constexpr int AXIS_BUFFER_SIZE = 7;
constexpr int RESERVED_ROW = 1;
constexpr int FIRST_BLOCK_ROW = 2;

QString ByteText(char byte) { return FormatText("%02X ", static_cast<unsigned char>(byte)); }

}  // namespace

CDialogConfigTab4::CDialogConfigTab4() : CConfigPage(PAGE) {}

void CDialogConfigTab4::OnInitDialog() {
    Control<QLineEdit>(IDC_GSENSOR_WRITE_VALUE)->setText(QString::fromUtf8(FIRST_WRITE_VALUE));

    auto* table = Control<QTreeWidget>(IDC_GSENSOR_TABLE);
    table->clear();
    QStringList headings;
    for (const auto& column : COLUMNS) headings << QString::fromUtf8(column.heading);
    table->setHeaderLabels(headings);
    int index = 0;
    for (const auto& column : COLUMNS) {
        table->headerItem()->setTextAlignment(index, Qt::AlignLeft);
        table->setColumnWidth(index++, column.width);
    }

    connect(Control<QPushButton>(IDC_GSENSOR_READ), &QPushButton::clicked, this, [this] { ReadRegister(); });
    connect(Control<QPushButton>(IDC_GSENSOR_WRITE), &QPushButton::clicked, this, [this] { WriteRegister(); });
    connect(Control<QPushButton>(IDC_GSENSOR_REFRESH), &QPushButton::clicked, this, [this] { RefreshTable(); });
    connect(Control<QPushButton>(IDC_GSENSOR_PLOT), &QPushButton::clicked, this, [this] { ShowPlot(); });
}

// Stage 0 writes the entry box to the selected register, stage 1 reads it
// back, stage 2 fills the register table.
const CDialogConfigTab4::StageAction CDialogConfigTab4::STAGES[3] = {
    [](CDialogConfigTab4& page) { page.WriteRegister(); },
    [](CDialogConfigTab4& page) { page.ReadRegister(); },
    [](CDialogConfigTab4& page) { page.RefreshTable(); },
};

int CDialogConfigTab4::StageCount() const { return static_cast<int>(std::size(STAGES)); }

void CDialogConfigTab4::RunStageQuery(int stage) { STAGES[static_cast<std::size_t>(stage)](*this); }

int CDialogConfigTab4::SelectedRegister() const { return RegisterAddress(Selection(IDC_GSENSOR_REGISTER)); }

// Without a selected register nothing is sent, and the write reports failure.
void CDialogConfigTab4::WriteRegister() {
    const char byte = static_cast<char>(ParseHexByte(Control<QLineEdit>(IDC_GSENSOR_WRITE_VALUE)->text()));
    const int address = SelectedRegister();
    const bool ok = address >= 0 && SetGsensorData(address, &byte, 1) == DEV_OK;
    WriteStatusLine(ok ? QStringLiteral("Set Gsensor Data Success.") : QStringLiteral("Set Gsensor Data Failed!!!"));
}

void CDialogConfigTab4::ReadRegister() {
    std::array<char, READ_BUFFER_SIZE> buffer{};
    const int address = SelectedRegister();
    const bool ok = address >= 0 && GetGsensorData(address, buffer.data(), 1) == DEV_OK;
    SetBoxText(IDC_GSENSOR_READ_VALUE, ok ? ByteText(buffer[0]) : QString::fromUtf8(FAILED_TEXT));
}

void CDialogConfigTab4::RefreshTable() {
    auto* table = Control<QTreeWidget>(IDC_GSENSOR_TABLE);
    table->clear();
    table->repaint();
    const bool ok = AddTableRows();
    WriteStatusLine(ok ? QStringLiteral("Get all Gsensor Data Success.")
                       : QStringLiteral("Get all Gsensor Data Failed!!!"));
}

// Register 0 with the reserved range, then registers 29 to 57 from one
// request; a failed request adds nothing more.
bool CDialogConfigTab4::AddTableRows() {
    auto* table = Control<QTreeWidget>(IDC_GSENSOR_TABLE);
    const auto texts = RegisterTableTexts();
    const auto add_row = [&](const QString& number, const RegisterText& text, const QString& value) {
        auto* row = new QTreeWidgetItem(table);
        row->setText(NUM, number);
        row->setText(NAME, QString::fromUtf8(text.name));
        row->setText(TYPE, QString::fromUtf8(text.type));
        row->setText(VALUE, value);
        row->setText(DESCRIPTION, QString::fromUtf8(text.description));
    };
    std::array<char, READ_BUFFER_SIZE> buffer{};
    if (GetGsensorData(0, buffer.data(), 1) != DEV_OK) return false;
    add_row(QStringLiteral("0"), texts[0], ByteText(buffer[0]));
    add_row(QStringLiteral("1~28"), texts[RESERVED_ROW], QString());

    buffer.fill(0);
    if (GetGsensorData(GSENSOR_FIRST_BLOCK_REGISTER, buffer.data(), GSENSOR_BLOCK_COUNT) != DEV_OK) return false;
    for (int i = 0; i < GSENSOR_BLOCK_COUNT; ++i)
        add_row(QString::number(GSENSOR_FIRST_BLOCK_REGISTER + i), texts[static_cast<std::size_t>(FIRST_BLOCK_ROW + i)],
                ByteText(buffer[static_cast<std::size_t>(i)]));
    return true;
}

// A failed read leaves the boxes as they are.
void CDialogConfigTab4::RefreshLiveValues() {
    std::array<char, AXIS_BUFFER_SIZE> buffer{};
    if (GetGsensorData(vrx::GSENSOR_DATAX0, buffer.data(), vrx::GSENSOR_AXIS_BYTES) != DEV_OK) return;
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(buffer[static_cast<std::size_t>(i)]); };
    const int x = vrxctl::DecodeAxis(byte(0), byte(1));
    const int y = vrxctl::DecodeAxis(byte(2), byte(3));
    const int z = vrxctl::DecodeAxis(byte(4), byte(5));
    SetBoxText(IDC_DATAX, DecimalText(x));
    SetBoxText(IDC_DATAY, DecimalText(y));
    SetBoxText(IDC_DATAZ, DecimalText(z));
    emit AxesRead(x, y, z);
}

void CDialogConfigTab4::ShowPlot() {
    if (!m_plot) {
        m_plot = new CAxisPlotDlg(this);
        connect(this, &CDialogConfigTab4::AxesRead, m_plot, &CAxisPlotDlg::AddSample);
    }
    m_plot->show();
    m_plot->raise();
    m_plot->activateWindow();
}
