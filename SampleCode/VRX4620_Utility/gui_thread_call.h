// Runs a function on the GUI thread on behalf of another thread, which waits
// until it has run or until its receiver is destroyed without running it.
#pragma once

#include <QEvent>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class CallCompletion {
public:
    void Signal();
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_done_changed;
    bool m_done = false;
};

// Posted to a receiver on the GUI thread, whose event() calls Run(). Qt
// deletes the event after delivery, or unrun when the receiver is destroyed
// first; either way the waiting thread is released.
class GuiThreadCall : public QEvent {
public:
    GuiThreadCall(std::function<void()> function, std::shared_ptr<CallCompletion> completion);
    ~GuiThreadCall() override;
    GuiThreadCall(const GuiThreadCall&) = delete;
    GuiThreadCall& operator=(const GuiThreadCall&) = delete;

    static QEvent::Type Type();
    void Run() const { m_function(); }

private:
    std::function<void()> m_function;
    std::shared_ptr<CallCompletion> m_completion;
};
