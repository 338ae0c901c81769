/*
 * Tests progress reporting and upload error codes of clsMeterFns over a fake transport whose calls
 * are scripted by name. SetUp installs a manual clock for the thread, sets the continue flag,
 * records each progress value raised and enables the progress timer, so advancing the clock 400 ms
 * and then pumping with doEvents lets one tick through. TearDown disables the timer before
 * dropping the clock.
 */
#include <gtest/gtest.h>

#include "readings/meter_fns.h"
#include "support/fake_transport.h"
#include "util/helpers.h"
#include "varnel/clock.h"

using namespace varnel;
using namespace varnel::detail;

namespace {

struct Progress : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<test::FakeTransport> fake = std::make_shared<test::FakeTransport>();
    clsMeterFns fns{fake};
    std::vector<int> raised;

    void SetUp() override {
        setThreadClock(clock);
        SetContinueFlag(true);
        fns.onProgress = [this](std::int16_t& p) { raised.push_back(p); };
        frmTimer().enableTimer();
    }
    void TearDown() override {
        frmTimer().disableTimer();
        setThreadClock(nullptr);
    }
    // The transport fills the binary datalog in ten steps, pumping messages as it goes.
    void uploadInSteps(std::int16_t capacity) {
        // Each step raises recordCount by 10 and lets one tick through, so with a capacity of 100
        // the ticks see 10% up to 100%.
        fake->does("GetMeterDatalog", [this, capacity](test::FakeArgs& a) {
            a.ref<METER_BIN_DATALOG>().maxRecordsForMeter = capacity;
            for (std::int16_t k = 1; k <= 10; ++k) {
                a.ref<METER_BIN_DATALOG>().recordCount = static_cast<std::int16_t>(k * 10);
                clock->advance(400);
                doEvents();
            }
        });
    }
};

}  // namespace

TEST_F(Progress, UploadFailuresNeverReadAsSuccessAndAStopMakesNoCall) {
    std::int16_t errorCode = -2;
    fake->does("GetMeterDatalog", [&](test::FakeArgs& a) { a.rec->Error_code = errorCode; });
    // Calls return -2, then -3. A nonzero return comes through even when Error_code is 0, and for
    // the non-fast upload an Error_code of -13 wins over the return of -1.
    fake->returns("GetMeterDatalog", {-2, -3});
    EXPECT_EQ(fns.GetFastmeterReading(), -2);
    errorCode = 0;
    EXPECT_EQ(fns.GetFastmeterReading(), -3);
    fake->does("vb_Upload_Meter_Datalog", [](test::FakeArgs& a) { a.rec->Error_code = -13; });
    fake->returns("vb_Upload_Meter_Datalog", {-1});
    EXPECT_EQ(fns.GetNonFastMeterReading(), -13);

    // With the continue flag cleared, both readings return 0 before any transport call is made.
    SetContinueFlag(false);
    fake->clearLog();
    EXPECT_EQ(fns.GetFastmeterReading(), 0);
    EXPECT_EQ(fns.GetNonFastMeterReading(), 0);
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(Progress, TimerReportsTenPercentStepsAboveWhatTheSessionReached) {
    uploadInSteps(0);  // a datalog without a capacity makes no measurable progress
    EXPECT_EQ(fns.GetFastmeterReading(), 0);
    EXPECT_TRUE(raised.empty());
    fns.MeterRec.Percent_done = 35;  // outside uploads the timer follows the record
    clock->advance(400);
    doEvents();
    uploadInSteps(100);
    EXPECT_EQ(fns.GetFastmeterReading(), 0);
    EXPECT_EQ(fns.GetFastmeterReading(), 0);  // a second upload of the session reports nothing
    fns.updateProgress(0);                    // model set-up reports only values above 0
    fns.updateProgress(50);
    // 35 comes from the tick outside any upload, 50 to 100 from the first upload, and the last 50
    // from updateProgress; the second upload and updateProgress(0) add nothing.
    EXPECT_EQ(raised, (std::vector<int>{35, 50, 60, 70, 80, 90, 100, 50}));
}
