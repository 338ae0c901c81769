// Injected faults and the C controls, in-process and in the shared library.

#include "fixture.h"
#include "support/loaded_library.h"
#include "support/temp_dir.h"
#include "varnel/vxsim.h"

using namespace varnel::sim;
using simtest::SimTest;
using simtest::text;

using varnel::test::TempDir;

using Faults = SimTest;

TEST_F(Faults, EveryInjectedFaultSurfacesWithErrorCodeAndChangesNothing) {
    INSULIN_OR_ORAL_MED_NAME_TYPE name{12, 0, {'X'}};
    MEAL_SEGMENTS_TYPE seg{{1, 2, 3, 4, 5, 6, 7}};
    auto bin = std::make_unique<METER_BIN_DATALOG>();
    const std::vector<std::pair<const char*, std::function<std::int16_t()>>> calls = {
        {"vb_Set_Meter_Option", [&] { return vb_Set_Meter_Option(&rec, eUnits, 1); }},
        {"vb_Set_Meter_Clock", [&] { return vb_Set_Meter_Clock(&rec, secondsOf(2012, 1, 1)); }},
        {"SetInsulinName", [&] { return SetInsulinName(&rec, &name); }},
        {"SetMealSegments", [&] { return SetMealSegments(&rec, &seg); }},
        {"vb_Clear_Meter_Datalog", [&] { return vb_Clear_Meter_Datalog(&rec); }},
        {"GetMeterDatalog", [&] { return GetMeterDatalog(&rec, bin.get(), 0); }},
    };
    connect(7);
    const MeterProfile before = meter();
    for (const auto& [function, run] : calls) {
        SCOPED_TRACE(function);
        // Fails only the first call of this function, not from then on, so the fault-free loop
        // further down runs every call unimpeded.
        injectFault(function, 1, ME_TIME_OUT, false);
        // Error_code is cleared and recordCount set to a marker value, so the check below shows
        // that the fault wrote the code and that GetMeterDatalog left the buffer alone.
        rec.Error_code = 0;
        bin->recordCount = 77;
        const std::int16_t code = run();
        EXPECT_EQ(std::tuple(code, rec.Error_code, bin->recordCount), std::tuple(ME_TIME_OUT, ME_TIME_OUT, 77));
        EXPECT_EQ(meter(), before);
    }
    // Without faults the same calls do change the meter.
    for (const auto& [function, run] : calls) EXPECT_EQ(run(), ME_SUCCESS) << function;
    EXPECT_NE(meter(), before);
}

TEST_F(Faults, NthCallFailsOnceOrFromThenOn) {
    connect(1);
    // The call number counts from 1, so calls one and three succeed and only call two returns
    // ME_COM_ERROR.
    injectFault("vb_Chk4Meter", 2, ME_COM_ERROR, false);
    // Persistent, so every call from the second on fails.
    injectFault("vb_Read_Meter_Options", 2, ME_CHKSUM_ERROR, true);
    std::vector<int> once, persistent;
    for (int i = 0; i < 3; ++i) once.push_back(vb_Chk4Meter(&rec)), persistent.push_back(vb_Read_Meter_Options(&rec));
    EXPECT_EQ(once, (std::vector<int>{0, ME_COM_ERROR, 0}));
    EXPECT_EQ(persistent, (std::vector<int>{0, ME_CHKSUM_ERROR, ME_CHKSUM_ERROR}));
    // Failed calls are counted too: three calls give a count of 3.
    EXPECT_EQ(callCount("vb_Read_Meter_Options"), 3);
    // Clearing also lifts a persistent fault.
    clearFaults();
    EXPECT_EQ(vb_Read_Meter_Options(&rec), ME_SUCCESS);
}

using Controls = SimTest;

TEST_F(Controls, CControlsSelectAttachRenameAndReload) {
    ASSERT_EQ(vxsim_select_type(4), ME_SUCCESS);
    // Selecting a type in the loaded library must not reach the in-process meter, which the next
    // check reads.
    const varnel::test::LoadedLibrary lib{VARNEL_TEST_TRANSPORT_PATH};  // the library keeps a meter of its own
    ASSERT_EQ(lib.function<decltype(&vxsim_select_type)>("vxsim_select_type")(3), ME_SUCCESS) << lib.error;
    EXPECT_EQ(meter().type, eQuillaandBremo);
    // Both an empty serial and a 21-character serial are refused.
    for (const char* bad : {"", "ABCDEFGHIJKLMNOPQRSTU"}) EXPECT_EQ(vxsim_set_serial(bad), ME_BAD_PARAMETER) << bad;
    EXPECT_EQ(vxsim_set_serial("QLB40088300"), ME_SUCCESS);

    // While detached, find_meter sees no device; after attaching, it fills rec.Serial_number with
    // the serial just set.
    ASSERT_EQ(vxsim_detach(), ME_SUCCESS);
    EXPECT_EQ(find_meter(&rec, found, ports), ME_NO_DEVICE);
    ASSERT_EQ(vxsim_attach(), ME_SUCCESS);
    ASSERT_EQ(find_meter(&rec, found, ports), ME_SUCCESS);
    EXPECT_EQ(text(rec.Serial_number), "QLB40088300");

    TempDir dir;
    const std::string saved = dir.file("saved.xml");
    // The serial survives a reset to the default type only through the saved file.
    ASSERT_EQ(vxsim_save_profile(saved.c_str()), ME_SUCCESS);
    ASSERT_EQ(vxsim_reset(), ME_SUCCESS);
    EXPECT_EQ(meter().type, eMorvex);
    ASSERT_EQ(vxsim_load_profile(saved.c_str()), ME_SUCCESS);
    EXPECT_EQ(meter().serial, "QLB40088300");
}
