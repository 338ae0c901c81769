// The datalog the readings request writes, and how each result becomes an entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>
#include <sstream>

#include "requests/document_values.h"
#include "requests/readings_entries.h"
#include "support/wrapper_fixture.h"
#include "varnel/component_error.h"

using namespace varnel;
using namespace varnel::test;
using namespace varnel::detail;
using testing::HasSubstr;
using Lines = std::vector<std::string>;

namespace {

struct Readings : WrapperTest {
    XMLWrapper datalog = newDoc(doc_kind::datalog);
    XMLWrapper filter = newDoc(doc_kind::filter);
    std::shared_ptr<pugi::xml_document> tree;  // the datalog the last read wrote
    bool checked = false;

    // Reads into the datalog, keeps it parsed and gives the next read an empty one.
    std::int32_t read() {
        const std::int32_t r = wrapper->getReadings(rec, device, datalog, filter, status, checked);
        tree = parsed(datalog);
        datalog = newDoc(doc_kind::datalog);
        return r;
    }
    // The transfer summary: the counts, then each unit as name=Txt.
    std::vector<std::string> summary() const {
        std::vector<std::string> out;
        pugi::xml_node detail = tree->document_element().child("TransferDetail");
        for (pugi::xml_node n : detail.child("Records").children()) out.push_back(n.child_value());
        for (pugi::xml_node n : detail.child("ExtraInfo").children())
            out.push_back(std::string(n.name()) + "=" + n.attribute("Txt").value());
        return out;
    }
    std::vector<pugi::xml_node> entries(const char* name = "") const {
        std::vector<pugi::xml_node> out;
        for (pugi::xml_node n : tree->document_element().child("Records").children())
            if (!*name || std::string(n.name()) == name) out.push_back(n);
        return out;
    }
    // Kind, value (an error's is its Txt, a meal's its carbs), range, ordinal and date of an entry.
    static std::string entry(pugi::xml_node n) {
        std::string out = std::string(n.name()) + " " + n.attribute("Val").value() + n.child_value("Txt") +
                          n.child_value("Carbs");
        for (const char* a : {"Range", "Ord", "Y", "MM", "D", "h", "m", "s"})
            out += " " + std::string(n.attribute(a).value());
        return out;
    }
    // The same of a meter's record.
    static std::string expected(const char* kind, const std::string& value, const char* range, int ord,
                                std::int32_t seconds) {
        TIME_REC t{};
        sim::fromSeconds(seconds, t);
        const std::string o = ord < 0 ? "" : std::to_string(ord);
        char text[96];
        std::snprintf(text, sizeof text, "%s %s %s %s %d %02d %d %d %d %d", kind, value.c_str(), range, o.c_str(),
                      t.year, t.mon, t.mday, t.hour, t.min, t.sec);
        return text;
    }
};

TEST_F(Readings, RecordDatalogAsTheMeterHoldsIt) {
    sim::MeterProfile meter = sim::defaultProfile(eCVPellis);
    // Medication records the conversion skips, last: a kind beyond the insulin names, and no dose.
    meter.datalog.erase(meter.datalog.begin(), meter.datalog.begin() + 2);
    for (auto [kind, dose] : {std::pair{15, 5.0}, {4, 0.0}}) {
        data_rec& e = meter.datalog.emplace_back(meter.datalog.back());
        e.D_Type = 2, e.Valid = 0, e.Test.T_Type = std::int16_t(kind), e.Test.Medication = dose;
    }
    discover(meter);
    filter.AddElement("Anything", "is never read");
    expectExit(read(), ME_SUCCESS, "", false);
    EXPECT_TRUE(checked);

    std::vector<data_rec> valid;
    std::copy_if(meter.datalog.begin(), meter.datalog.end(), std::back_inserter(valid),
                 [](const data_rec& e) { return e.Valid == 0; });
    const auto n = meter.datalog.size(), corrupted = n - valid.size();
    ASSERT_GT(corrupted, 0u);
    EXPECT_EQ(summary(), (std::vector<std::string>{std::to_string(n), std::to_string(valid.size()),
                                                   std::to_string(corrupted), "255", "GlucCalib=Whole Blood",
                                                   "GlucUnit=mg/dL", "InsUnit=Units"}));
    EXPECT_EQ(tree->document_element().child("DeviceInfo").child_value("SN"), meter.serial);
    // One entry per valid record, in order: meter errors as Error, other tests as Gluc with HI or LO said,
    // pump boluses (12), meals (13) and insulin doses as theirs.
    const auto written = entries();
    ASSERT_EQ(written.size(), valid.size() - 2);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const TEST_REC& t = valid[i].Test;
        const bool dose = valid[i].D_Type == 2;
        const char* kind = dose ? (t.T_Type == 13 ? "Food" : t.T_Type == 12 ? "MBolus" : "Ins")
                                : (t.Flags == 3 ? "Error" : "Gluc");
        const char* range = dose ? "" : t.Flags == 1 ? "High" : t.Flags == 2 ? "Low" : "";
        EXPECT_EQ(entry(written[i]), expected(kind, dose ? NumberText(t.Medication) : std::to_string(t.Result),
                                              range, -1, valid[i].D_Time));
    }
}

TEST_F(Readings, BinaryDatalogWithOrdinalsAndEveryUnit) {
    discover(eMorvex);
    ASSERT_EQ(read(), ME_SUCCESS);
    const sim::MeterProfile meter = sim::meter();
    const std::string n = std::to_string(meter.binaryDatalog.size());
    EXPECT_EQ(summary(), (std::vector<std::string>{n, n, "0", "1000", "GlucCalib=Plasma", "GlucUnit=mg/dL",
                                                   "OMedUnit=Each", "InsUnit=Units", "CholesUnit=mg/dL"}));
    // Every glucose test and visit against the meter's record; a visit is named by its code.
    const auto gluc = entries("Gluc"), visits = entries("Visit");
    const char* visitTypes[] = {"Type=2 Txt=Dr Visit ", "Type=0 Txt=Eye Exam ", "Type=1 Txt=Foot Exam "};
    std::size_t g = 0, v = 0;
    for (const RECORD_DATA& r : meter.binaryDatalog) {
        if (r.recType == VX_REC_GLUCOSE && g < gluc.size()) {
            EXPECT_EQ(entry(gluc[g]), expected("Gluc", std::to_string(r.reading), "", r.Ordinal, r.timeStamp));
            ++g;
        } else if (r.recType == VX_REC_LAST_VISIT && v < visits.size()) {
            EXPECT_EQ(nodeText(visits[v]).substr(nodeText(visits[v]).find("Type=")), visitTypes[r.visit]);
            ++v;
        }
    }
    EXPECT_EQ(std::pair(g, v), std::pair(gluc.size(), visits.size()));
    ASSERT_GT(v, 2u);

    // Records damaged in the meter are counted once, apart from the valid ones.
    sim::MeterProfile damaged = meter;
    damaged.corruptedRecords = {3, 50, 100};
    discover(damaged);
    ASSERT_EQ(read(), ME_SUCCESS);
    std::vector<std::string> counts = summary();
    counts.resize(3);
    EXPECT_EQ(counts, (std::vector<std::string>{n, std::to_string(meter.binaryDatalog.size() - 3), "3"}));
}

// The device information and transport failures: the device information tests and the fault sweep.
TEST_F(Readings, ADatalogWithoutDeviceInfoIsAnUnexpectedError) {
    discover(eDunmark);
    // A datalog without DeviceInfo: the unexpected-error handler.
    fresh();
    datalog = newDoc(doc_kind::filter);
    EXPECT_EQ(unexpectedTrace([&] { read(); }), "91 getReadings --> ");
    expectUnexpected("Unknown status;Error number = 91 Error description = ");
}

// A record that cannot be read or dated is lost alone: every other entry is written with
// its own date, the counts add up, and the request fails saying how many records were lost.
TEST_F(Readings, UnreadableRecordsAreCountedAndReportedWithEveryOtherEntryKept) {
    // A binary datalog of plain glucose tests: one entry per record, in record order.
    sim::MeterProfile binary = sim::defaultProfile(eMorvex);
    binary.binaryDatalog.clear();
    for (std::int16_t i = 0; i < 8; ++i) {
        RECORD_DATA& r = binary.binaryDatalog.emplace_back();
        r.timeStamp = sim::secondsOf(2004, 3, 1 + i, 8, 30, i), r.Ordinal = i, r.reading = 100 + i;
    }
    struct Case {
        int type;
        const char* function;
        int record;       // the record whose read fails, 0-based among the records that are read
        int tries;        // failing calls from that record's first one: 1 is retried, 2 loses it
        bool persistent;  // every later call fails too: every record from there on is lost
    };
    // A failure that is retried once loses nothing: the fault sweep. Here, records lost for good.
    for (const Case& c : {Case{eDunmark, "convert_from_seconds", 5, 2, false},
                          {eDunmark, "convert_from_seconds", 30, 1, true},
                          {eMorvex, "GetMeterDatalogRecordData", 4, 2, false},
                          {eMorvex, "GetMeterDatalogRecordData", 2, 1, true},
                          {eMorvex, "convert_from_seconds", 3, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.function + " " + std::to_string(c.record));
        c.type == eMorvex ? discover(binary) : discover(c.type);
        const auto texts = [this] {
            std::vector<std::string> out;
            for (pugi::xml_node n : entries()) out.push_back(nodeText(n));
            return out;
        };
        ASSERT_EQ(read(), ME_SUCCESS);
        std::vector<std::string> counts = summary(), kept = texts();
        const int lost = c.persistent ? std::stoi(counts[1]) - c.record : 1;
        kept.erase(kept.begin() + c.record, kept.begin() + c.record + lost);
        counts[1] = std::to_string(std::stoi(counts[1]) - lost);
        counts[2] = std::to_string(std::stoi(counts[2]) + lost);

        fresh();
        // A failing call and its retry are the record's two calls.
        for (int i = 0; i < c.tries; ++i) sim::injectFault(c.function, c.record + 1, ME_TIME_OUT, c.persistent);
        expectExit(read(), ME_TIME_OUT,
                   "-17/-2/Timeout error ; " + std::to_string(lost) + " of " + counts[0] + " records could not be read",
                   false);
        sim::clearFaults();
        EXPECT_EQ(texts(), kept);
        EXPECT_EQ(summary(), counts);
    }
}

// How each kind of result becomes an entry of the datalog.
const std::string kDate = R"( D="5" MM="03" Y="2024" h="7" m="8" s="9")";

// A datalog document as the request leaves it before the entries, and the results to write.
struct Datalog {
    XMLWrapper doc;
    ResultCollection results;
    EntryContext context{.checkStripLow = 80, .checkStripHigh = 120};
    UniqueChecker checker;

    explicit Datalog(std::int16_t meterType, bool withExtraInfo = true) {
        context.storedMeterType = context.lastMeterType = meterType;
        doc.InitDocument(doc_kind::datalog);
        doc.SelectElement("TransferDetail");
        doc.AddElement("Records");
        if (withExtraInfo) doc.AddElement("ExtraInfo");
        doc.SelectElement("Records");
    }

    template <class T>
    T& add(std::int32_t type, double value = 0, std::int32_t group = 0) {
        auto r = std::make_shared<T>();
        r->setDateTime(*DateTime::fromParts(2024, 3, 5, 7, 8, 9));
        r->setOrdinal(static_cast<std::int16_t>(results.Count() + 1));
        r->setGroupId(group);
        if constexpr (T::shape.fixedType == kSettableType) r->setResultType(type);
        if constexpr (T::shape.value == ValueType::Long) r->setValue(static_cast<std::int32_t>(value));
        if constexpr (T::shape.value == ValueType::Double) r->setValue(value);
        results.Add(r);
        return *r;
    }

    // The children of the element at path, each as one line of XML with the test date shown as " @".
    Lines at(const char* path) const {
        pugi::xml_document parsed;
        parsed.load_string(doc.XML().c_str());
        Lines out;
        for (pugi::xml_node n : parsed.first_element_by_path(path).children()) {
            std::ostringstream s;
            n.print(s, "", pugi::format_raw);
            std::string text = s.str();
            if (auto p = text.find(kDate); p != std::string::npos) text.replace(p, kDate.size(), " @");
            out.push_back(text);
        }
        return out;
    }

    Lines write() {
        writeReadingsEntries(doc, results, context, checker);
        EXPECT_EQ(checker.Count(), 0u);
        return at("/Datalog/Records");
    }
};

TEST(ReadingsEntries, MergesValuesOfOneMeterEntry) {
    Datalog d(4);
    d.add<BloodPressure>(90, 120, 1);
    d.add<BloodPressure>(91, 80, 2);  // BP merges whatever the group
    d.add<BloodPressure>(90, 130, 3);
    d.add<BloodPressure>(90, 125, 3);  // a second systolic is a new reading
    d.add<BodyDimensions>(100, 70.5, 4);
    d.add<BodyDimensions>(101, 180, 5);
    d.add<BodyDimensions>(101, 175, 6);
    d.add<BodyDimensions>(100, 72, 6);
    d.add<HealthNotes>(170, 1, 7);
    d.add<HealthNotes>(172, 1, 7);
    d.add<Food>(50, 45, 8).setMealSlot(3);
    d.add<Food>(52, 10, 8);
    d.add<Food>(57, 5, 8);  // a snack value does not join a meal
    d.add<Food>(55, 12, 9);
    d.add<Food>(55, 30, 9);
    d.add<Cholestrol>(130, 100, 10).setUnitType(1);
    d.add<Cholestrol>(131, 2.5, 10);
    d.add<Cholestrol>(150, 1.5, 10);
    d.add<Cholestrol>(130, 3, 11);
    EXPECT_EQ(d.write(), (Lines{R"(<BP Health="true" @ Syst="120" Diast="80"/>)", R"(<BP Health="true" @ Syst="130"/>)",
                                R"(<BP Health="true" @ Syst="125"/>)", R"(<HtWt Health="true" @><Wt>70.5</Wt></HtWt>)",
                                R"(<HtWt Health="true" @><Ht>180</Ht></HtWt>)",
                                R"(<HtWt Health="true" @><Ht>175</Ht><Wt>72</Wt></HtWt>)",
                                R"(<HNotes Health="true" @><Stress/><Ill/></HNotes>)",
                                R"(<Food @><Slot Txt="Lunch">2</Slot><Carbs>45</Carbs><SFat>10</SFat></Food>)",
                                R"(<Food @><Slot Txt="Snack">4</Slot><SFat>5</SFat></Food>)",
                                R"(<Food @><Slot Txt="Snack">4</Slot><Carbs>12</Carbs></Food>)",
                                R"(<Food @><Slot Txt="Snack">4</Slot><Carbs>30</Carbs></Food>)",
                                R"(<Choles Health="true" @><LDL>100</LDL><HDL>2.5</HDL><Trig>1.5</Trig></Choles>)",
                                R"(<Choles Health="true" @><LDL>3</LDL></Choles>)"}));
    // The first cholesterol entry's unit, once.
    EXPECT_EQ(d.at("/Datalog/TransferDetail/ExtraInfo"), (Lines{R"(<CholesUnit Txt="mmol/L">1</CholesUnit>)"}));
}

// A datalog without room for the cholesterol unit fails, and the entries before keep theirs.
TEST(ReadingsEntries, EarlierEntriesSurviveAFailedWrite) {
    Datalog broken(3, /*withExtraInfo=*/false);
    broken.add<hbA1C>(0, 7);
    broken.add<Cholestrol>(140, 180);
    EXPECT_THROW(broken.write(), ComponentError);
    EXPECT_EQ(broken.at("/Datalog/Records"), (Lines{R"(<HbA1c Health="true" @ Val="7"/>)"}));
}

// A HI or LO result carries the meter's limit as its value; Range says so, and only then (glucose: the
// request's tests above).
TEST(ReadingsEntries, ResultsOutsideTheMetersRangeAreMarked) {
    Datalog d(7);
    d.add<CheckStrip>(0, 20).setValueInMeterRange(2);
    d.add<Cholestrol>(130, 501, 1).setValueInMeterRange(1);
    d.add<Cholestrol>(131, 40, 1).setValueInMeterRange(3);
    d.context.cholesUnitWritten = true;
    const Lines lines = d.write();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr(R"(Val="20" Range="Low" Type="2")"));
    EXPECT_EQ(lines[1], R"(<Choles Health="true" @ Ord="2"><LDL Range="High">501</LDL><HDL>40</HDL></Choles>)");
}

// Slot codes become the meal slot on types 1, 2 and 7, where the later one wins and code 1 stays a comment;
// other types keep their comments as they come, a leading code 0 hiding nothing; types 6 and 8 show none.
TEST(ReadingsEntries, GlucoseCommentsAndSlotsByMeterType) {
    const struct {
        std::int16_t type;
        std::vector<std::int32_t> codes;
        std::int32_t event, slot;  // 0: none
        std::string shows;
    } cases[] = {
        {2, {5}, 0, 0, R"(Site="0"><MealSlot Slot="4" Txt="After Lunch"/></Gluc>)"},
        {2, {13}, 0, 0, R"(Site="0"><Comments><Ill/></Comments></Gluc>)"},
        {2, {0, 3, 9, 1}, 0, 0, R"(<MealSlot Slot="7" Txt="Sleep"/><Comments><Food Txt="Fasting">1</Food></Comments>)"},
        {7, {1, 14, 99}, 5, 0,
         R"(<Comments><Food Txt="Fasting">1</Food><Hypo/><Event Txt="EVENT5">5</Event></Comments>)"},
        {4, {11}, 0, 7, R"(Site="0"><MealSlot Slot="7" Txt="Night"/><Comments><Ex Txt="Before">0</Ex></Comments>)"},
        {6, {13}, 4, 0, R"(Site="0"/>)"},
        {8, {13}, 4, 0, R"(Site="0"/>)"},
    };
    for (const auto& c : cases) {
        Datalog d(c.type);
        Glucose& g = d.add<Glucose>(10, 100);
        for (std::int32_t code : c.codes) g.Comments()->Add(code, 1);
        if (c.event) g.events()->Add(c.event, 1);
        g.setSlot(c.slot);
        EXPECT_THAT(d.write().front(), HasSubstr(c.shows)) << c.type << " " << c.codes.front();
    }
}

// Numbers and dates as every document writes them.
TEST(DocumentValues, RealNumbersAndDatesBeforeDayZero) {
    std::string numbers;
    for (double v : {123.0, -5.0, 0.5, -0.0, 123456789012345.0, 1e15, 1.0 / 3}) numbers += NumberText(v) + " ";
    EXPECT_EQ(numbers, "123 -5 0.5 0 123456789012345 1000000000000000 0.333333333333333 ");

    // Before day 0 (30 December 1899) the day still starts at midnight; without the time, the date alone.
    for (bool withTime : {true, false}) {
        std::string text;
        for (const auto& [name, value] : dateAttributes(*DateTime::fromParts(1899, 1, 9, 18, 4, 0), withTime))
            text += std::string(name) + "=" + value + " ";
        EXPECT_EQ(text, withTime ? "D=9 MM=01 Y=1899 h=18 m=4 s=0 " : "D=9 MM=01 Y=1899 ");
    }
}

}  // namespace
