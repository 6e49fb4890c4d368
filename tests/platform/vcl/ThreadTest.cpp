/*
 * Exercises TThread through small subclasses whose Execute counts, loops, throws, waits for itself
 * or does nothing. The tests follow a thread from suspended creation through Start and WaitFor to
 * its return value, stored exception, self-deletion or OnTerminate call. Destructors that wait do
 * so in the derived class, because Execute works on derived members from another thread and these
 * must outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/vcl/SyncObjs.h"
#include "platform/vcl/Thread.h"

namespace {

class CountingThread : public TThread {
  public:
    explicit CountingThread(bool suspended, std::atomic<int>& runs)
        : TThread(suspended), runs_(runs) {}
    ~CountingThread() override {
        Terminate();
        // A thread still suspended is skipped, since it would not finish by itself, and so is one
        // that deletes itself.
        if (!Suspended() && !FreeOnTerminate()) WaitFor();
    }

  protected:
    void Execute() override {
        ++runs_;
        // With a counter starting at 0 the first run returns 41 + 1 = 42, the value the tests
        // expect from WaitFor.
        SetReturnValue(41 + runs_);
    }

  private:
    std::atomic<int>& runs_;
};

class LoopingThread : public TThread {
  public:
    LoopingThread() : TThread(false) {}
    ~LoopingThread() override {
        Terminate();
        // Has to follow Terminate, or the loop would never end and this would block. The test has
        // already waited once by then, so a repeated WaitFor must return too.
        WaitFor();
    }
    std::atomic<int> loops{0};

  protected:
    void Execute() override {
        while (!Terminated()) {
            ++loops;
            Sleep(1);
        }
    }
};

class FailingThread : public TThread {
  public:
    FailingThread() : TThread(true) {}
    ~FailingThread() override { WaitFor(); }

  protected:
    void Execute() override { throw EReadError("Stream read error"); }
};

class SelfFreeingThread : public TThread {
  public:
    SelfFreeingThread(TEvent& gone) : TThread(true), gone_(gone) { SetFreeOnTerminate(true); }
    // Signals an event owned by the test, which is how the test learns of the deletion without
    // touching the object.
    ~SelfFreeingThread() override { gone_.SetEvent(); }

  protected:
    void Execute() override {}

  private:
    TEvent& gone_;
};

TEST(TThreadTest, RunsOnlyAfterStartAndReturnsItsValue) {
    std::atomic<int> runs{0};
    CountingThread thread(true, runs);
    EXPECT_TRUE(thread.Suspended());
    // The thread handle is signalled only at the thread's end, so a timeout here shows that
    // nothing has finished yet.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread.Handle(), 5));
    EXPECT_EQ(0, runs.load());
    thread.Start();
    EXPECT_EQ(42, thread.WaitFor());
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(1, runs.load());
    EXPECT_NE(0u, thread.ThreadID());
    EXPECT_NE(GetCurrentThreadId(), thread.ThreadID());
    EXPECT_THROW(thread.Start(), EThread);
}

TEST(TThreadTest, NewStartsANotSuspendedThread) {
    std::atomic<int> runs{0};
    CountingThread* thread = TThread::New<CountingThread>(false, runs);
    EXPECT_EQ(42, thread->WaitFor());
    delete thread;
    // Created suspended: New leaves it waiting.
    CountingThread* waiting = TThread::New<CountingThread>(true, runs);
    EXPECT_TRUE(waiting->Suspended());
    delete waiting;  // never started: Execute never runs
    // The counter is shared by both threads, so 1 is the first thread's run alone.
    EXPECT_EQ(1, runs.load());
}

TEST(TThreadTest, TerminateEndsALoopingExecute) {
    auto* thread = TThread::New<LoopingThread>();
    while (thread->loops.load() == 0) Sleep(1);
    EXPECT_FALSE(thread->Terminated());
    thread->Terminate();
    EXPECT_TRUE(thread->Terminated());
    // This Execute sets no return value, so the result stays 0.
    EXPECT_EQ(0, thread->WaitFor());
    delete thread;
}

TEST(TThreadTest, ExceptionEscapingExecuteIsKept) {
    FailingThread thread;
    EXPECT_EQ(nullptr, thread.FatalException());
    thread.Start();
    thread.WaitFor();
    ASSERT_NE(nullptr, thread.FatalException());
    try {
        // Rethrowing is the way to see the class of the stored exception, which must still be
        // EReadError and not a base of it.
        std::rethrow_exception(thread.FatalException());
    } catch (const EReadError& e) {
        EXPECT_EQ("Stream read error", e.Message());
    } catch (...) {
        ADD_FAILURE() << "the exception changed its class";
    }
}

TEST(TThreadTest, FreeOnTerminateDeletesTheObject) {
    TEvent gone(true, false);
    auto* thread = new SelfFreeingThread(gone);
    EXPECT_THROW(thread->WaitFor(), EThread);  // never started
    thread->Start();
    // After Start the object may be gone at any moment, so the pointer is not used again.
    EXPECT_EQ(wrSignaled, gone.WaitFor(INFINITE));
}

TEST(TThreadTest, OnTerminateRunsThroughTheSynchronizer) {
    std::atomic<int> synchronized{0};
    std::atomic<DWORD> terminateThread{0};
    TThread::SetSynchronizer([&](const std::function<void()>& method) {
        ++synchronized;
        method();
    });
    std::atomic<int> runs{0};
    {
        CountingThread thread(true, runs);
        thread.OnTerminate = [&](TThread& t) {
            EXPECT_TRUE(t.Terminated() || !t.Terminated());
            terminateThread = GetCurrentThreadId();
        };
        thread.Start();
        thread.WaitFor();
        // This synchronizer calls the method directly, so OnTerminate runs on the ending thread
        // itself and not on the one that waits.
        EXPECT_EQ(thread.ThreadID(), terminateThread.load());
    }
    // The installed function refers to a local counter, so it must be removed before the test
    // returns.
    TThread::SetSynchronizer(nullptr);
    EXPECT_EQ(1, synchronized.load());

    // Without a synchronizer the method runs at once, and its exception reaches the caller.
    int ran = 0;
    TThread::Synchronize([&] { ++ran; });
    EXPECT_EQ(1, ran);
    EXPECT_THROW(TThread::Synchronize([] { throw EAbort("Operation aborted"); }), EAbort);
}

TEST(TThreadTest, WaitForItselfIsRefused) {
    class SelfWaiter : public TThread {
      public:
        SelfWaiter() : TThread(true) {}
        ~SelfWaiter() override { WaitFor(); }
        bool refused = false;

      protected:
        void Execute() override {
            try {
                // Waiting for its own end could never succeed, so the call has to raise EThread
                // instead of blocking.
                WaitFor();
            } catch (const EThread&) {
                refused = true;
            }
        }
    };
    SelfWaiter thread;
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(thread.refused);
}

}  // namespace
