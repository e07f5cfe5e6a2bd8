#include "VRX4620_UtilityDlg.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

#include "AboutDlg.h"
#include "VRX4620.h"
#include "dialog_builder.h"
#include "dialog_templates.h"
#include "message_box.h"
#include "platform/terminal.h"
#include "resource.h"
#include "tab_control.h"
#include "value_texts.h"

namespace {

constexpr const char* TAB_CAPTIONS[] = {"Config 1", "Config 2", "Config 3", "G-Sensor", "System Event"};
constexpr int EVENT_TAB = 4;
// Tabs whose pages "Load Default" resets: the System, I/O and Power pages.
constexpr int LAST_RESET_TAB = 2;

constexpr int EXTRA_TAB_HEIGHT = 20;
// The pages sit inside the tab control's pane: this far below its top, and 1
// pixel in from its other edges.
constexpr int PAGE_TOP = 41;

}  // namespace

CVRX4620_UtilityDlg::CVRX4620_UtilityDlg(QWidget* parent)
    : QDialog(parent) {
    const DialogControls controls = BuildDialog(*this, FindDialogTemplate(IDD_VRX4620_UTILITY_DIALOG));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    m_tab = controls.Get<TabControl>(IDC_TAB_CONTROL);
    m_status = controls.Get<QLineEdit>(IDC_STATUS_LINE);
    m_after_pages = {m_status, controls.Find(IDC_LOAD_DEFAULT), controls.Find(IDC_SAVE)};
    m_status->setAccessibleName(QStringLiteral("Status"));
    connect(m_tab, &TabControl::SelectionChanged, this, [this] { OnSelChangeTab(); });
    connect(controls.Get<QPushButton>(IDC_LOAD_DEFAULT), &QPushButton::clicked, this, [this] { OnLoadDefault(); });
    connect(controls.Get<QPushButton>(IDC_SAVE), &QPushButton::clicked, this, [this] { OnSave(); });
    auto* about = new QShortcut(QKeySequence::HelpContents, this);
    connect(about, &QShortcut::activated, this, [this] { ShowAboutBox(); });
}

CVRX4620_UtilityDlg::~CVRX4620_UtilityDlg() { Disconnect(); }

int CVRX4620_UtilityDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CVRX4620_UtilityDlg::OnInitDialog() {
    setWindowIcon(QIcon(QStringLiteral(":/icons/vrx4620.png")));
    int tab = 0;
    for (const char* caption : TAB_CAPTIONS) m_tab->InsertItem(tab++, QString::fromUtf8(caption));
    m_tab->SetCurrentSelection(0);
    m_tab->SetExtraItemHeight(EXTRA_TAB_HEIGHT);
    CreatePages();
    for (QWidget* page : m_pages) page->setVisible(page == &m_page1);
    m_status->show();

    int major = 0;
    int minor = 0;
    Get_DLL_Version(&major, &minor);
    SetStatusLine(FormatText("DLL ver : %d.%d", major, minor));
    if (Connect() == DEV_OK)
        ShowVersionLine();
    else
        ShowMessageBox(this, QStringLiteral("Connect to device failed!!!"));
    m_page1.StartLoad();
}

void CVRX4620_UtilityDlg::CreatePages() {
    m_page1.Create(m_tab);
    m_page2.Create(m_tab);
    m_page3.Create(m_tab);
    m_page4.Create(m_tab);
    m_page5.Create(m_tab);
    m_pages = {&m_page1, &m_page2, &m_page3, &m_page4, &m_page5};
    for (int tab = 0; tab < EVENT_TAB; ++tab)
        connect(StagedPage(tab), &CConfigPage::StatusMessage, this, &CVRX4620_UtilityDlg::SetStatusLine);
    for (std::size_t tab = 0; tab < m_pages.size(); ++tab) {
        m_pages[tab]->setGeometry(PageRect());
        m_pages[tab]->setAccessibleName(QString::fromUtf8(TAB_CAPTIONS[tab]));
    }
    PutPagesInTabOrder();
}

// The pages are made after the window's own controls; in the tab order they
// come where they are on screen, between the tabs and the status line.
void CVRX4620_UtilityDlg::PutPagesInTabOrder() {
    QWidget* previous = nullptr;
    for (QWidget* control : m_tab->findChildren<QWidget*>())
        if (control->focusPolicy() & Qt::TabFocus) previous = control;
    for (QWidget* control : m_after_pages) {
        if (previous) setTabOrder(previous, control);
        previous = control;
    }
}

// Below the row of tabs, which the font may make taller than the usual 40
// pixels.
QRect CVRX4620_UtilityDlg::PageRect() const {
    const int top = std::max(PAGE_TOP, m_tab->ItemRowHeight() + 1);
    return m_tab->rect().adjusted(1, top, -1, -1);
}

void CVRX4620_UtilityDlg::ShowVersionLine() {
    QStringList parts{m_status->text()};
    int revision = 0;
    parts << (GetHWVersion(&revision) == DEV_OK ? FormatText("PCB : %c", revision + 65) : QStringLiteral("PCB : ?"));
    int dtp = 0;
    parts << (GetDTPVersion(&dtp) == DEV_OK ? FormatText("MCU DTP : %d", dtp) : QStringLiteral("MCU DTP : ?"));
    int boot_loader = 0;
    parts << (GetBLVersion(&boot_loader) == DEV_OK ? FormatText("MCU BL : %d", boot_loader) : QStringLiteral("MCU BL : ?"));
    SetStatusLine(parts.join(QStringLiteral(", ")));
}

void CVRX4620_UtilityDlg::SetStatusLine(const QString& text) {
    m_status->setText(text);
    m_status->setCursorPosition(0);
}

QString CVRX4620_UtilityDlg::StatusLine() const { return m_status->text(); }

CConfigPage* CVRX4620_UtilityDlg::StagedPage(int tab) {
    switch (tab) {
        case 0: return &m_page1;
        case 1: return &m_page2;
        case 2: return &m_page3;
        case 3: return &m_page4;
        default: return nullptr;
    }
}

void CVRX4620_UtilityDlg::OnSelChangeTab() {
    SetStatusLine(QString());
    for (QWidget* page : m_pages) page->hide();
    int tab = m_tab->CurrentSelection();
    if (tab < 0 || tab > EVENT_TAB) {
        tab = 0;
        const QSignalBlocker quiet(m_tab);
        m_tab->SetCurrentSelection(0);
    }
    m_pages[static_cast<std::size_t>(tab)]->show();
    if (CConfigPage* page = StagedPage(tab)) page->StartLoad();
}

void CVRX4620_UtilityDlg::OnLoadDefault() {
    if (SetLoadDefault() != DEV_OK) {
        ShowMessageBox(this, QStringLiteral("Load default failed!!!"));
        return;
    }
    ShowMessageBox(this, QStringLiteral("Load default success."));
    for (int tab = 0; tab <= LAST_RESET_TAB; ++tab) StagedPage(tab)->ResetLoad();
    const int current = m_tab->CurrentSelection();
    if (current >= 0 && current <= LAST_RESET_TAB) StagedPage(current)->StartLoad();
}

void CVRX4620_UtilityDlg::OnSave() {
    ClearTerminal();
    SetStatusLine(SetFlashUpdate() == DEV_OK ? QStringLiteral("Update Flash Success.")
                                             : QStringLiteral("Update Flash Failed!!!"));
}

void CVRX4620_UtilityDlg::ShowAboutBox() {
    CAboutDlg about(this);
    about.exec();
}

// Enter presses the button that has the focus and nothing else: it neither
// ends the program nor reaches a button the user is not on, such as "Load
// Default". Escape and the close box end the program.
void CVRX4620_UtilityDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) button->click();
}

void CVRX4620_UtilityDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(LoadResourceString(IDS_ABOUTBOX)));
    about->setShortcut(QKeySequence::HelpContents);
    if (menu.exec(event->globalPos()) == about) ShowAboutBox();
}
