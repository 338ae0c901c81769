// The real clock and the per-thread clock slot. A transport library gets this
// clock through its clock hook, never by linking the component.
#include "varnel/clock.h"

#include "errors/per_thread.h"
#include "platform/message_pump.h"
#include "platform/native.h"

namespace varnel {

Clock::~Clock() = default;

namespace {

// The system's tick count and sleep (GetTickCount on Windows).
class SystemClock final : public Clock {
public:
    std::uint32_t tickCount() override { return detail::native::tickCount(); }
    void sleep(std::uint32_t ms) override { detail::native::sleep(ms); }
};

// The clock the calling thread installed, or null.
struct InstalledClockSlot;
std::shared_ptr<Clock>& installed() { return detail::perThread<std::shared_ptr<Clock>, InstalledClockSlot>(); }

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace

void setThreadClock(std::shared_ptr<Clock> clock) { installed() = std::move(clock); }

Clock& threadClock() {
    const std::shared_ptr<Clock>& clock = installed();
    return clock ? *clock : systemClock();
}

bool detail::onSystemQueue() { return !installed() && native::hasMessageQueue(); }

}  // namespace varnel
