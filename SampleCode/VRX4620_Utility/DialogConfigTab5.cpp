#include "DialogConfigTab5.h"

#include <QCoreApplication>
#include <QListWidget>

#include <functional>
#include <mutex>

#include "VRX4620.h"
#include "gui_thread_call.h"
#include "local_clock.h"
#include "message_box.h"
#include "platform/suspend_service.h"
#include "resource.h"

std::shared_ptr<SuspendService> CurrentSuspendService();

namespace {

constexpr int MAX_LINES = 100;

struct AlarmText {
    unsigned bit;
    const char* text;
};

// In the order the lines of one alarm are written; other bits are ignored.
constexpr AlarmText ALARM_TEXTS[] = {
    {0x01, "Over voltage"}, {0x02, "Lower voltage"}, {0x04, "Over temperature"},
    {0x08, "Lower temperature"}, {0x10, "Fan error"},
};

// The page that the handlers write to. Cleared (under the lock) when the page
// is destroyed, before Qt discards the calls still queued for it.
std::mutex event_page_mutex;
CDialogConfigTab5* event_page = nullptr;

// Runs `action` on the GUI thread with the page and waits until it has run,
// or until the page is gone; without a page it does nothing.
void RunOnEventPage(std::function<void(CDialogConfigTab5&)> action) {
    auto completion = std::make_shared<CallCompletion>();
    {
        std::lock_guard lock(event_page_mutex);
        if (!event_page) return;
        CDialogConfigTab5* page = event_page;
        QCoreApplication::postEvent(
            page, new GuiThreadCall([page, action = std::move(action)] { action(*page); }, completion));
    }
    completion->Wait();
}

// The log operation: the line is made on the calling thread.
void Log(const char* text) {
    const QDateTime now = LocalNow();
    const QDate date = now.date();
    const QTime time = now.time();
    const QString line = QString::asprintf("%d/%d/%d %d:%d:%d %s", date.year(), date.month(), date.day(), time.hour(),
                                           time.minute(), time.second(), text);
    RunOnEventPage([line](CDialogConfigTab5& page) { page.AppendLine(line); });
}

void VRX4620_CALLBACK OnSystemAlarm(unsigned int alarm_code) {
    const unsigned alarm = alarm_code & 0xFFu;
    for (const auto& entry : ALARM_TEXTS)
        if (alarm & entry.bit) Log(entry.text);
}

void VRX4620_CALLBACK OnSleepKey() {
    Log("Sleep Key");
    const std::shared_ptr<SuspendService> suspend = CurrentSuspendService();
    if (suspend && suspend->Suspend()) {
        Log("The system is suspended.");
        return;
    }
    RunOnEventPage([](CDialogConfigTab5& page) { ShowMessageBox(&page, QStringLiteral("Suspend Failed!!!")); });
}

}  // namespace

std::shared_ptr<SuspendService> CurrentSuspendService() {
    std::lock_guard lock(event_page_mutex);
    return event_page ? event_page->m_suspend : nullptr;
}

CDialogConfigTab5::CDialogConfigTab5() : m_suspend(std::make_shared<LogindSuspendService>()) {}

CDialogConfigTab5::~CDialogConfigTab5() {
    std::lock_guard lock(event_page_mutex);
    if (event_page == this) event_page = nullptr;
}

void CDialogConfigTab5::Create(QWidget* parent) {
    setParent(parent);
    const DialogControls controls = BuildDialog(*this, FindDialogTemplate(IDD_CONFIG_TAB5));
    m_event_list = controls.Get<QListWidget>(IDC_EVENT_LIST);
    {
        std::lock_guard lock(event_page_mutex);
        event_page = this;
    }
    RegisterSystemAlarmCallBackFunction(&OnSystemAlarm);
    RegisterKeyCallBackFunction(&OnSleepKey);
}

void CDialogConfigTab5::SetSuspendService(std::shared_ptr<SuspendService> service) {
    std::lock_guard lock(event_page_mutex);
    m_suspend = std::move(service);
}

void CDialogConfigTab5::AppendLine(const QString& line) {
    while (m_event_list->count() >= MAX_LINES) delete m_event_list->takeItem(0);
    m_event_list->insertItem(m_event_list->count(), line);
    m_event_list->setCurrentRow(m_event_list->count() - 1, QItemSelectionModel::NoUpdate);
    m_event_list->scrollToItem(m_event_list->currentItem());
}

bool CDialogConfigTab5::event(QEvent* event) {
    if (event->type() == GuiThreadCall::Type()) {
        static_cast<GuiThreadCall*>(event)->Run();
        return true;
    }
    return QWidget::event(event);
}
