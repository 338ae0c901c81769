// The binary datalog encoding: a damaged record is caught, alone.
#include "fixture.h"

using namespace varnel::sim;

namespace {

bool same(const RECORD_DATA& a, const RECORD_DATA& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

RECORD_DATA glucose(std::int16_t reading, std::int16_t ordinal) {
    RECORD_DATA r{};
    r.timeStamp = secondsOf(2008, 1, 1) + ordinal, r.Ordinal = ordinal, r.reading = reading;
    return r;
}

}  // namespace

TEST(BinaryDatalog, CorruptedRecordFailsAloneAndBadIndexesAreRefused) {
    RECORD_DATA unknown{};
    unknown.recType = 99;  // a type the table does not know keeps its time and ordinal
    unknown.timeStamp = 123456;
    unknown.Ordinal = 4;
    const std::vector<RECORD_DATA> records{glucose(101, 1), glucose(102, 2), glucose(103, 3), unknown};
    auto log = std::make_unique<METER_BIN_DATALOG>();
    encodeBinaryDatalog(records, *log);
    corruptBinaryRecord(*log, 1);
    RECORD_DATA r{};
    r.reading = 777;
    EXPECT_EQ(GetMeterDatalogRecordData(log.get(), 1, &r), ME_CHKSUM_ERROR);
    EXPECT_EQ(r.reading, 777);  // nothing decoded
    for (int i : {0, 2, 3}) {
        ASSERT_EQ(decodeBinaryRecord(*log, i, r), ME_SUCCESS);
        EXPECT_TRUE(same(r, records[std::size_t(i)])) << i;
    }
    for (int i : {4, -1}) EXPECT_EQ(decodeBinaryRecord(*log, i, r), ME_BAD_PARAMETER) << i;
}
