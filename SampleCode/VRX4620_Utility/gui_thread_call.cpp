#include "gui_thread_call.h"

void CallCompletion::Signal() {
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_done_changed.notify_all();
}

void CallCompletion::Wait() {
    std::unique_lock lock(m_mutex);
    m_done_changed.wait(lock, [this] { return m_done; });
}

GuiThreadCall::GuiThreadCall(std::function<void()> function, std::shared_ptr<CallCompletion> completion)
    : QEvent(Type()), m_function(std::move(function)), m_completion(std::move(completion)) {}

GuiThreadCall::~GuiThreadCall() { m_completion->Signal(); }

QEvent::Type GuiThreadCall::Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
