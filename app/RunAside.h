// Work that would pause the main loop, done on a thread of its own with its result handed
// back to the main thread.
#pragma once

#include "Forms.h"
#include "Thread.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <utility>

template <class T> class TAsideThread : public TThread {
public:
    explicit TAsideThread(std::function<T()> Work) : TThread(kCreateSuspended), Work(std::move(Work)) {}
    T Result;
    std::exception_ptr Error;

protected:
    void Execute() override
    {
        try {
            Result = Work();
        } catch (...) {
            Error = std::current_exception();
        }
    }

private:
    std::function<T()> Work;
};

// Runs Work on a thread of its own and then, on the main thread, Done with its result, unless
// Context is destroyed first: the result is then dropped. Work must own or share all it
// reads. When Work throws, Failed runs in place of Done and the exception is shown. Returns
// the thread, which lives until Done or Failed has run: its WaitFor waits for Work and runs
// them at once.
template <class T>
TThread* RunAside(QObject* Context, std::function<T()> Work, std::function<void(T)> Done, std::function<void()> Failed)
{
    auto* thread = new TAsideThread<T>(std::move(Work));
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [context = QPointer<QObject>(Context), Done = std::move(Done),
                           Failed = std::move(Failed)](TThread* sender) {
        if (!context)
            return;
        auto* aside = static_cast<TAsideThread<T>*>(sender);
        ShowingExceptions([&] {
            if (aside->Error) {
                Failed();
                std::rethrow_exception(aside->Error);
            }
            Done(std::move(aside->Result));
        });
    };
    thread->Resume();
    return thread;
}
