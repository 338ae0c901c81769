// The simulated meter as the component meets it: options, refusals and the datalogs
// (the type-7 tables are met through the settings groups and the settings requests).
#include <algorithm>

#include "fixture.h"

using namespace varnel::sim;
using simtest::SimTest;
using simtest::text;

using MeterSettings = SimTest;

// Every option of every type: a writable one reads back what was set, through the single
// and the bulk read; a read-only one refuses the write; one the meter lacks refuses the read.
TEST_F(MeterSettings, EveryOptionSetThenReadBack) {
    for (int type = 1; type <= 8; ++type) {
        connect(type);
        const MeterProfile p = meter();
        for (std::int16_t o = 0; o < kOptionCount; ++o) {
            SCOPED_TRACE(std::to_string(type) + " option " + std::to_string(o));
            const OptionEntry& e = p.options[std::size_t(o)];
            std::int16_t v = e.value == e.max ? e.min : e.max;
            if (o == eLanguage && e.availability == 2) v = p.languages[p.languages.front() == e.value ? 1 : 0];
            const std::int16_t set = vb_Set_Meter_Option(&rec, o, v);
            METER_REC single = rec, bulk = rec;
            std::memset(&single.Setting, 0, sizeof single.Setting);
            std::memset(&bulk.Setting, 0, sizeof bulk.Setting);
            EXPECT_EQ(vb_Read_Meter_Option(&single, o), e.availability ? ME_SUCCESS : ME_NOT_SUPPORTED);
            ASSERT_EQ(vb_Read_Meter_Options(&bulk), ME_SUCCESS);
            EXPECT_EQ(set, e.availability == 2 ? ME_SUCCESS : ME_NOT_SUPPORTED);
            const std::int16_t now = e.availability == 2 ? v : e.value;
            if (e.availability) {
                EXPECT_EQ(std::tuple(single.Setting.nValue[o], bulk.Setting.nValue[o]), std::tuple(now, now));
                EXPECT_EQ(meter().options[std::size_t(o)].value, now);
            }
        }
    }
}

// The clock hook is the library's only time source: the meter clock runs on the test's virtual clock.
TEST_F(MeterSettings, TheMeterClockFollowsTheCallersClock) {
    connect(7);
    const std::int32_t t = secondsOf(2010, 7, 4, 12, 0, 0);
    ASSERT_EQ(vb_Set_Meter_Clock(&rec, t), ME_SUCCESS);
    clock->advance(2000);
    std::int32_t seconds = 0;
    ASSERT_EQ(vb_Read_Meter_Clock(&rec, &seconds), ME_SUCCESS);
    EXPECT_EQ(seconds - t, 2);
}

TEST_F(MeterSettings, RefusalsChangeNothing) {
    connect(7);
    INSULIN_OR_ORAL_MED_NAME_TYPE fixed{10, 0, {'X'}}, pastInsulins{22, 0, {}}, fixedPill{5, 0, {'X'}}, none{0, 0, {}};
    PREDEFINED_INSULINS_TYPE beyondFavourites{{0, 0, 22}};
    MEAL_SEGMENTS_TYPE late{{0, 0, 0, 0, 0, 0, 96}};
    const MeterProfile before = meter();
    const std::vector<int> bad = {vb_Set_Meter_Option(&rec, eUnits, 2),
                                  vb_Set_Meter_Option(&rec, eLanguage, 6),  // not in its language map
                                  vb_Set_Meter_Option(&rec, 19, 0),
                                  vb_Set_Meter_Clock(&rec, secondsOf(2021, 1, 1)),
                                  vb_Read_Meter_Clock(&rec, nullptr),
                                  SetInsulinName(&rec, &fixed),
                                  GetInsulinName(&rec, &pastInsulins),
                                  SetOralMedicationName(&rec, &fixedPill),
                                  GetOralMedicationName(&rec, &none),
                                  SetPredefinedInsulins(&rec, &beyondFavourites),
                                  SetMealSegments(&rec, &late),
                                  SetTargetRange(&rec, 150, 140, 90, 200, 55),  // low above high
                                  SetTargetRange(&rec, 65, 140, 90, 200, 95),
                                  SetScheduleSelection(&rec, 2),
                                  SetInitializedFlag(&rec, 2)};
    EXPECT_EQ(bad, std::vector<int>(bad.size(), ME_BAD_PARAMETER));
    EXPECT_EQ(vb_Set_Meter_Option(&rec, eCommunicationRate, 0), ME_NOT_SUPPORTED);
    EXPECT_EQ(vb_Read_Meter_Option(&rec, eDayAverage), ME_NOT_SUPPORTED);
    EXPECT_EQ(rec.Error_code, ME_NOT_SUPPORTED);
    EXPECT_EQ(meter(), before);
}

using MeterDatalog = SimTest;

TEST_F(MeterDatalog, FullRecordMemoryArrivesProgressivelyAndClearEmptiesIt) {
    MeterProfile p = defaultProfile(5);
    p.datalog.resize(255, p.datalog.back());
    p.identitySerial = "00";  // this meter tells its serial number only with an upload
    loadProfile(p);
    ASSERT_EQ(find_meter(&rec, found, ports), ME_SUCCESS);
    EXPECT_EQ(text(rec.Serial_number), "00");
    auto log = std::make_unique<METER_DATALOG>();
    std::vector<std::int16_t> valid;
    onYield([&] { valid.push_back(log->ValidRecordCount); });
    ASSERT_EQ(vb_Upload_Meter_Datalog(&rec, log.get()), ME_SUCCESS);
    ASSERT_GT(valid.size(), 20u);
    EXPECT_TRUE(std::is_sorted(valid.begin(), valid.end()));
    EXPECT_LT(valid[valid.size() / 2], log->ValidRecordCount);

    ASSERT_EQ(log->recordCount, 255);
    EXPECT_EQ(log->maxRecordsForMeter, p.maxRecords);
    EXPECT_EQ(log->ValidRecordCount,
              std::count_if(p.datalog.begin(), p.datalog.end(), [](const data_rec& e) { return e.Valid == 0; }));
    EXPECT_EQ(std::memcmp(log->DataLog, p.datalog.data(), 255 * sizeof(data_rec)), 0);
    EXPECT_EQ(text(rec.Serial_number), "TLV5002317");
    EXPECT_EQ(rec.Meter_upload_time, meter().clock);  // the meter clock when the upload ended

    // Clearing leaves nothing to upload.
    ASSERT_EQ(vb_Clear_Meter_Datalog(&rec), ME_SUCCESS);
    ASSERT_EQ(vb_Upload_Meter_Datalog(&rec, log.get()), ME_SUCCESS);
    EXPECT_EQ(log->recordCount, 0);
}
