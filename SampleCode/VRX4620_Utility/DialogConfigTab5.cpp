#include "DialogConfigTab5.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <string_view>

#include "VRX4620.h"
#include "board_names.h"
#include "dialog_builder.h"
#include "dialog_templates.h"
#include "page_clock.h"
#include "message_box.h"
#include "platform/board_route.h"
#include "platform/suspend_service.h"

namespace {

constexpr int MAX_LINES = 100;

// The page that the handlers write to. The library's callbacks carry no
// context, so they find it here; only the GUI thread reads or sets it, and it
// clears itself when the page is destroyed.
QPointer<CDialogConfigTab5> event_page;

// The steps of one handler call on the GUI thread, all with the page that was
// there at the first of them: the lines of an event never spill into a window
// made after it.
class EventSteps {
public:
    // Runs `step` with the page on the GUI thread and returns once it has run,
    // or once it never will; without a page it does nothing. The call goes
    // through the application object, which outlives every page, so a handler
    // never waits on a page that is being destroyed; should the application
    // go first, Qt drops the queued call and the handler is released.
    template <class Step>
    void Run(Step step) {
        // Qt's hand-over already orders each thread's work before the other's
        // next step; the two flags state that order in our own code as well,
        // where a race checker that cannot see inside Qt sees it too.
        std::atomic<bool> handed{false};
        std::atomic<bool> ran{false};
        const auto run = [this, &step, &handed, &ran] {
            (void)handed.load(std::memory_order_acquire);
            if (!m_bound) {
                m_page = event_page;
                m_bound = true;
            }
            if (m_page) step(*m_page);
            ran.store(true, std::memory_order_release);
        };
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        if (QThread::currentThread() == application->thread()) {
            run();
            return;
        }
        handed.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(application, run, Qt::BlockingQueuedConnection);
        (void)ran.load(std::memory_order_acquire);
    }

private:
    // Touched on the GUI thread only.
    QPointer<CDialogConfigTab5> m_page;
    bool m_bound = false;
};

// The log operation: the line is made on the calling thread.
void Log(EventSteps& steps, std::string_view text) {
    const QDateTime now = LocalNow();
    const QDate date = now.date();
    const QTime time = now.time();
    const QString line = QString::asprintf("%d/%d/%d %d:%d:%d ", date.year(), date.month(), date.day(), time.hour(),
                                           time.minute(), time.second()) +
                         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    steps.Run([&line](CDialogConfigTab5& page) { page.AppendLine(line); });
}

void VRX4620_CALLBACK OnSystemAlarm(unsigned int alarm_code) {
    EventSteps steps;
    // In bit order, one line per named bit; other bits are ignored.
    for (const vrxctl::AlarmBitName& alarm : vrxctl::ALARM_BIT_NAMES)
        if (alarm_code & alarm.bit) Log(steps, alarm.name);
}

// The suspend itself runs on the handler's thread: the GUI stays live while
// the system answers. Through the board service the key is the service's:
// its power policy acts on it, and a second suspend would race it.
void VRX4620_CALLBACK OnSleepKey() {
    EventSteps steps;
    Log(steps, vrxctl::SLEEP_KEY_NAME);
    if (BoardThroughService()) {
        Log(steps, "The service handles the sleep key.");
        return;
    }
    std::shared_ptr<SuspendService> suspend;
    steps.Run([&suspend](CDialogConfigTab5& page) { suspend = page.Suspend(); });
    if (suspend && suspend->Suspend()) {
        Log(steps, "The system is suspended.");
        return;
    }
    steps.Run([](CDialogConfigTab5& page) { ShowMessageBox(&page, QStringLiteral("Suspend Failed!!!")); });
}

}  // namespace

CDialogConfigTab5::CDialogConfigTab5() : m_suspend(std::make_shared<LogindSuspendService>()) {}

void CDialogConfigTab5::Create(QWidget* parent) {
    setParent(parent);
    const DialogControls controls = BuildDialog(*this, FindDialogTemplate(IDD_CONFIG_TAB5));
    m_event_list = controls.Get<QListWidget>(IDC_EVENT_LIST);
    event_page = this;
    RegisterSystemAlarmCallBackFunction(&OnSystemAlarm);
    RegisterKeyCallBackFunction(&OnSleepKey);
}

void CDialogConfigTab5::SetSuspendService(std::shared_ptr<SuspendService> service) { m_suspend = std::move(service); }

void CDialogConfigTab5::AppendLine(const QString& line) {
    while (m_event_list->count() >= MAX_LINES) delete m_event_list->takeItem(0);
    m_event_list->insertItem(m_event_list->count(), line);
    m_event_list->setCurrentRow(m_event_list->count() - 1, QItemSelectionModel::NoUpdate);
    m_event_list->scrollToItem(m_event_list->currentItem());
}
