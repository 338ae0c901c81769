// The waits and the progress timer on Windows' own clock (GetTickCount),
// message queue and window timer: the thread keeps the real clock here.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "errors/err_propagator.h"
#include "platform/message_pump.h"
#include "platform/wait.h"
#include "varnel/clock.h"

using namespace varnel::detail;

namespace {

struct Win32WaitTest : ::testing::Test {
    clsWait wait;
    void SetUp() override { ASSERT_TRUE(onSystemQueue()); }
    void TearDown() override { frmTimer().disableTimer(); }
};

// (That the messages are dispatched, not only taken, the window timer's ticks below show.)
TEST_F(Win32WaitTest, SleepRunsItsTimeWhileMessagesRunWithoutEndingIt) {
    for (int i = 0; i < 3; ++i) PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    const DWORD start = GetTickCount();
    wait.SleepForSeconds(0.1);
    const DWORD elapsed = GetTickCount() - start;
    MSG left;
    EXPECT_FALSE(PeekMessageW(&left, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_GE(elapsed, 90u);  // the tick count moves in steps of about 16 ms
    EXPECT_LT(elapsed, 5000u);
}

TEST_F(Win32WaitTest, APulseFromAnotherThreadEndsAWaitAtOnce) {
    std::atomic<bool> done = false;
    WaitEvent event;
    // A pulse finds only the waits in progress, so it is repeated until one was found.
    std::thread pulser([&] {
        while (!done) {
            Sleep(20);
            event.pulse();
        }
    });
    WaitEvent* objects[] = {&event};
    const DWORD start = GetTickCount();
    EXPECT_EQ(wait.MsgWaitObj(noTimeLimit, objects), 0);  // blocks: another thread may pulse
    EXPECT_EQ(wait.MsgWaitObj(20000, objects), 0);
    done = true;
    pulser.join();
    EXPECT_LT(GetTickCount() - start, 10000u);
}

TEST_F(Win32WaitTest, ProgressTicksComeFromAWindowTimerInAnyMessageLoop) {
    int ticks = 0;
    TimerConnection counting = frmTimer().tmrStatus().onTick([&] { ++ticks; });
    frmTimer().enableTimer();
    // A message loop that is not ours, as a transport call that pumps messages runs one.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 1000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 3);

    // And in the component's own waits (that disabling stops them, tests/platform/wait_timer_test.cpp shows).
    ticks = 0;
    wait.SleepForSeconds(0.9);
    EXPECT_GE(ticks, 1);
    frmTimer().disableTimer();

    // A handler's error cannot cross the system's dispatch; the wait raises it.
    TimerConnection failing = frmTimer().tmrStatus().onTick([] { throw std::runtime_error("tick failed"); });
    frmTimer().enableTimer();
    EXPECT_THROW(wait.SleepForSeconds(5.0), std::runtime_error);
}

// A thread of the client's own (not the C++ library's) that used the component, its progress timer's window
// and its error trace ends cleanly, and what it kept per thread goes with it: its clock is released.
DWORD WINAPI useAndEnd(void* clock) {
    frmTimer().enableTimer();
    errPropagator().getError(5, "failed");
    varnel::setThreadClock(std::move(*static_cast<std::shared_ptr<varnel::Clock>*>(clock)));
    clsWait().SleepForSeconds(1.0);
    return 0;
}

TEST(Win32ThreadExit, AClientThreadLeavesNothingBehind) {
    for (int round = 0; round < 20; ++round) {
        std::shared_ptr<varnel::Clock> clock = std::make_shared<varnel::ManualClock>(1000);
        const std::weak_ptr<varnel::Clock> watch = clock;
        const HANDLE thread = CreateThread(nullptr, 0, &useAndEnd, &clock, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        EXPECT_TRUE(watch.expired()) << "round " << round;
    }
}

}  // namespace
