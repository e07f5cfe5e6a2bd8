// The utility's real windows on Qt's offscreen platform, with the library
// connected over a pseudo-terminal to a simulated board.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "VRX4620_UtilityDlg.h"
#include "resource.h"
#include "tab_control.h"
#include "frame_codec.h"
#include "platform/suspend_service.h"
#include "simulated_board.h"

// Test failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vrxtest {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Calls of Disconnect since the count was last reset (the test program puts
// a counting Disconnect in front of the library's).
int DisconnectCalls();
void ResetDisconnectCalls();

// Stands in for the system's suspend, so that tests never suspend the machine.
class FakeSuspend : public SuspendService {
public:
    explicit FakeSuspend(bool accept) : m_accept(accept) {}
    bool Suspend() override {
        ++m_calls;
        return m_accept;
    }
    int Calls() const { return m_calls; }

private:
    bool m_accept;
    std::atomic<int> m_calls{0};
};

// Answers every message box that opens while it lives: notes its caption and
// text, then presses OK. Other modal dialogs are noted (caption, then the
// texts of their labels) and accepted; a pop-up menu is noted (its entries)
// and its first entry chosen.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    QStringList Texts() const { return m_texts; }
    QStringList Captions() const { return m_captions; }
    // The owner of each box, null for none.
    std::vector<QWidget*> Owners() const { return m_owners; }
    QStringList Dialogs() const { return m_dialogs; }
    QStringList MenuEntries() const { return m_menu_entries; }

private:
    void AnswerOpenBox();
    void AnswerOpenMenu();
    void AnswerOpenDialog();

    class QTimer* m_timer;
    QStringList m_texts;
    QStringList m_captions;
    std::vector<QWidget*> m_owners;
    QStringList m_dialogs;
    QStringList m_menu_entries;
};

// Processes events until `done` holds; false when `timeout` passed first.
bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The control with this id among the direct children of `window`.
QWidget* FindControl(const QWidget& window, int id);
QString ControlText(const QWidget& window, int id);

// What one Set button sends and shows: the request's code and payload, its
// two status-line messages and the Get that reads the setting back.
struct SetExpectation {
    int button;
    std::uint8_t code;
    std::vector<std::uint8_t> payload;
    const char* success;
    const char* failure;
    std::uint8_t read_back;
};

// Answers the board gives to some Gets (code, payload), and the texts the
// page's boxes then show (box, text).
struct DeviceTextsCase {
    const char* name;
    std::vector<std::tuple<std::uint8_t, std::vector<std::uint8_t>>> answers;
    std::vector<std::pair<int, const char*>> texts;
};

class UtilityTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the main window and runs its initialisation as the application
    // does, then shows it. Message boxes are answered and noted in m_boxes;
    // the event page suspends through an accepting FakeSuspend.
    void StartUtility();
    // Destroys the main window as closing it does.
    void CloseUtility();
    // StartUtility(), then waits until the System page has loaded.
    void StartAndLoad();
    // StartAndLoad(), then shows another page and waits for its load; the
    // requests are those of that page.
    void ShowAndLoad(int tab);

    void SelectTab(int index);
    void Click(QWidget& window, int button);
    void Choose(QWidget& window, int box, int index);

    QWidget& Page(int tab);
    CConfigPage& StagedPage(int tab);
    QString StatusLine() const { return m_dialog->StatusLine(); }

    // Requests since the last ClearRequests(), and waiting for them.
    std::vector<vrxsim::ReceivedRequest> Requests() const { return m_board.Requests(); }
    bool WaitForRequests(std::size_t count);
    // Processes events until the System page's load has finished.
    bool WaitForLoad(int tab = 0);
    void Answer(std::uint8_t kind, std::uint8_t code, vrxsim::Fault fault) {
        m_board.InjectFault(kind, code, std::move(fault));
    }
    void AnswerWith(std::uint8_t kind, std::uint8_t code, Bytes payload);
    void RefuseSet(std::uint8_t code);

    // Presses the button with the board answering, then refusing: the Set
    // request and its read-back after success, the Set alone after failure,
    // each with its message.
    void ExpectSetAction(QWidget& page, const SetExpectation& expected);
    // The ids of the page's focusable controls in tab order, from `first` on.
    static std::vector<int> TabOrder(QWidget& page, int first, std::size_t count);
    // The requests are the stages in order, each sent at least 100 ms after
    // the one before.
    static void ExpectStages(const std::vector<vrxsim::ReceivedRequest>& requests,
                             const std::vector<std::pair<int, int>>& stages);

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    std::unique_ptr<CVRX4620_UtilityDlg> m_dialog;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::string m_trace_path;
};

// The (kind, command) of each request, in order.
std::vector<std::pair<int, int>> Commands(const std::vector<vrxsim::ReceivedRequest>& requests);

}  // namespace vrxtest
