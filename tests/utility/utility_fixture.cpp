/*
 * Runs the utility's main window inside a test while a simulated board answers its requests. SetUp
 * starts the board and publishes its port before a test creates the window; TearDown closes the
 * window before the board stops. Clicks and tab changes go straight to the widgets, and the tests
 * then compare the requests the board recorded with the status line. A timer answers modal windows
 * meanwhile, since they would otherwise block the click that opened them.
 */
#include "utility_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QWidget>
#include <QTimer>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "VRX4620.h"
#include "support/trace_file.h"

namespace {

std::atomic<int> disconnect_calls{0};

}  // namespace

// In front of the library's Disconnect: counts, then calls it.
extern "C" int Disconnect(void) {
    ++disconnect_calls;
    using DisconnectFunction = int (*)();
    // RTLD_NEXT finds the next definition after this one in the search order; calling Disconnect
    // by name here would recurse. The static makes the lookup happen once.
    static const auto library_disconnect = reinterpret_cast<DisconnectFunction>(::dlsym(RTLD_NEXT, "Disconnect"));
    return library_disconnect();
}

namespace vrxtest {

int DisconnectCalls() { return disconnect_calls.load(); }
void ResetDisconnectCalls() { disconnect_calls = 0; }

MessageBoxAnswerer::MessageBoxAnswerer() : m_timer(new QTimer) {
    // A modal window's own event loop still delivers timeouts, so the answer comes while the code
    // that opened the window is waiting.
    QObject::connect(m_timer, &QTimer::timeout, [this] { AnswerOpenBox(); });
    m_timer->start(5);
}

MessageBoxAnswerer::~MessageBoxAnswerer() { delete m_timer; }

void MessageBoxAnswerer::AnswerOpenBox() {
    AnswerOpenMenu();
    AnswerOpenDialog();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    m_texts << box->text();
    m_captions << box->windowTitle();
    m_owners.push_back(box->parentWidget());
    box->button(QMessageBox::Ok)->click();
}

void MessageBoxAnswerer::AnswerOpenMenu() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || menu->actions().isEmpty()) return;
    for (const QAction* action : menu->actions()) m_menu_entries << action->text();
    // Return triggers the highlighted entry, so the entry must be made active before the key is
    // sent.
    menu->setActiveAction(menu->actions().first());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &enter);
}

void MessageBoxAnswerer::AnswerOpenDialog() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A QMessageBox is also a QDialog; leaving it to AnswerOpenBox keeps it from being accepted
    // here without its text and owner being noted.
    if (!dialog || qobject_cast<QMessageBox*>(dialog) || !dialog->isVisible()) return;
    QStringList texts{dialog->windowTitle()};
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    m_dialogs << texts.join(QStringLiteral(" | "));
    dialog->accept();
}

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds without
    // processing events. The deadline is only looked at between passes, so a slow handler can
    // overrun it.
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(1000);
    }
    return true;
}

QWidget* FindControl(const QWidget& window, int id) {
    // Only direct children count, so a page's control is found through the page, not the main
    // window. A child without the property reads as 0, which makes 0 unusable as an id.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property("controlId").toInt() == id) return child;
    ADD_FAILURE() << "no control " << id;
    return nullptr;
}

QString ControlText(const QWidget& window, int id) {
    if (auto* edit = qobject_cast<QLineEdit*>(FindControl(window, id))) return edit->text();
    return QStringLiteral("<no edit control %1>").arg(id);
}

void UtilityTest::SetUp() {
    ASSERT_TRUE(m_board.Start());
    ::setenv("VRX4620_PORT", m_board.PortPath().c_str(), 1);
    m_trace_path = FreshTraceFile();
    // The count is shared by the whole process and would otherwise carry over from the previous
    // test.
    ResetDisconnectCalls();
}

void UtilityTest::TearDown() {
    CloseUtility();
    m_board.Stop();
    ::unlink(m_trace_path.c_str());
}

void UtilityTest::StartUtility() {
    // The answerer must exist before OnInitDialog, where a modal box would otherwise wait for
    // ever.
    m_boxes = std::make_unique<MessageBoxAnswerer>();
    m_dialog = std::make_unique<CVRX4620_UtilityDlg>();
    m_dialog->EventPage().SetSuspendService(std::make_shared<FakeSuspend>(true));
    m_dialog->OnInitDialog();
    m_dialog->show();
}

void UtilityTest::CloseUtility() {
    // A test may close the window itself; TearDown's second call then does nothing. m_boxes stays,
    // so its notes can still be read.
    if (!m_dialog) return;
    m_dialog->close();
    m_dialog.reset();
}

void UtilityTest::StartAndLoad() {
    StartUtility();
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks
    // HasFatalFailure().
    ASSERT_TRUE(WaitForLoad());
}

void UtilityTest::ShowAndLoad(int tab) {
    StartAndLoad();
    // Cleared before the tab changes, so that the new page's first requests are not lost.
    m_board.ClearRequests();
    SelectTab(tab);
    ASSERT_TRUE(WaitForLoad(tab));
}

void UtilityTest::SelectTab(int index) {
    auto* tabs = static_cast<TabControl*>(FindControl(*m_dialog, IDC_TAB_CONTROL));
    tabs->Bar()->setCurrentIndex(index);
}

void UtilityTest::Click(QWidget& window, int button) {
    auto* control = qobject_cast<QAbstractButton*>(FindControl(window, button));
    ASSERT_NE(control, nullptr);
    control->click();
}

void UtilityTest::Choose(QWidget& window, int box, int index) {
    auto* control = qobject_cast<QComboBox*>(FindControl(window, box));
    ASSERT_NE(control, nullptr);
    // Choosing the index that is already current emits no change signal, so a test must pick a
    // different one.
    control->setCurrentIndex(index);
}

QWidget& UtilityTest::Page(int tab) {
    auto* tabs = FindControl(*m_dialog, IDC_TAB_CONTROL);
    // The pages are the tab control's children after its row of tabs, in tab order.
    std::vector<QWidget*> pages;
    for (QWidget* child : tabs->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QTabBar*>(child)) pages.push_back(child);
    // With children bar, A, B, tab 1 gives B; a tab out of range throws from at().
    return *pages.at(static_cast<std::size_t>(tab));
}

// The cast is unchecked: the tab must hold a CConfigPage.
CConfigPage& UtilityTest::StagedPage(int tab) { return static_cast<CConfigPage&>(Page(tab)); }

bool UtilityTest::WaitForRequests(std::size_t count) {
    return ProcessEventsUntil([&] { return m_board.RequestCount() >= count; });
}

bool UtilityTest::WaitForLoad(int tab) {
    CConfigPage& page = StagedPage(tab);
    return ProcessEventsUntil([&] { return page.Loaded() && page.StageCounter() >= page.StageCount(); });
}

void UtilityTest::AnswerWith(std::uint8_t kind, std::uint8_t code, Bytes payload) {
    vrxsim::Fault fault;
    fault.payload = std::move(payload);
    Answer(kind, code, fault);
}

void UtilityTest::RefuseSet(std::uint8_t code) {
    vrxsim::Fault fault;
    // Only the Set is refused; a Get of the same code is still answered as usual.
    fault.status = 2;
    Answer(vrx::KIND_SET, code, fault);
}

void UtilityTest::ExpectSetAction(QWidget& page, const SetExpectation& expected) {
    SCOPED_TRACE(testing::Message() << "button " << expected.button);
    m_board.ClearFaults();
    m_board.ClearRequests();
    Click(page, expected.button);
    EXPECT_EQ(StatusLine(), expected.success);
    const auto requests = Requests();
    // The requests are read straight after the click, without processing events, so the button's
    // handler must finish its exchanges before click() returns. The ASSERT also guards requests[0]
    // below.
    ASSERT_EQ(Commands(requests),
              (std::vector<std::pair<int, int>>{{vrx::KIND_SET, expected.code}, {vrx::KIND_GET, expected.read_back}}));
    EXPECT_EQ(requests[0].payload, expected.payload);

    // The read-back Get would still be answered, so its absence shows that the page skips it after
    // a refusal.
    RefuseSet(expected.code);
    m_board.ClearRequests();
    Click(page, expected.button);
    EXPECT_EQ(StatusLine(), expected.failure);
    EXPECT_EQ(Commands(Requests()), (std::vector<std::pair<int, int>>{{vrx::KIND_SET, expected.code}}));
    m_board.ClearFaults();
}

std::vector<int> UtilityTest::TabOrder(QWidget& page, int first, std::size_t count) {
    std::vector<int> order;
    QWidget* start = FindControl(page, first);
    QWidget* control = start;
    // The focus chain is a ring through the whole window, so controls of other parents are passed
    // over and the walk ends back at the start or at `count` ids. `first` must exist on the page.
    do {
        if (control->parentWidget() == &page && (control->focusPolicy() & Qt::TabFocus))
            order.push_back(control->property("controlId").toInt());
        control = control->nextInFocusChain();
    } while (control != start && order.size() < count);
    return order;
}

void UtilityTest::ExpectStages(const std::vector<vrxsim::ReceivedRequest>& requests,
                               const std::vector<std::pair<int, int>>& stages) {
    using namespace std::chrono_literals;
    ASSERT_EQ(Commands(requests), stages);
    // Requests received at 0, 120 and 200 ms fail at stage 2, whose gap is 80 ms.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].received_at - requests[i - 1].received_at, 100ms) << "stage " << i;
}

std::vector<std::pair<int, int>> Commands(const std::vector<vrxsim::ReceivedRequest>& requests) {
    std::vector<std::pair<int, int>> commands;
    for (const auto& request : requests) commands.emplace_back(request.kind, request.command);
    return commands;
}

}  // namespace vrxtest
