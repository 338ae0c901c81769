// The settings and capabilities documents the two reading requests write.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "support/wrapper_fixture.h"

using namespace varnel;
using namespace varnel::test;

namespace {

struct DeviceSettings : WrapperTest {
    XMLWrapper cfg = newDoc(doc_kind::device_settings);
    std::shared_ptr<pugi::xml_document> tree;
    bool checkMeter = false;

    // Reads every item the meter offers, or the listed ones, into a fresh document.
    std::int32_t get(const std::optional<Names>& listed = std::nullopt) {
        if (listed && !listed->empty()) {
            cfg.SelectElement("Settings");
            for (const std::string& n : *listed) cfg.AddElement(n);
        }
        const std::int32_t r = wrapper->getDeviceSettings(rec, device, cfg, !listed, status, checkMeter);
        tree = parsed(cfg);
        cfg = newDoc(doc_kind::device_settings);
        return r;
    }
    pugi::xml_node item(const char* path) {
        return tree->document_element().child("Settings").first_element_by_path(path);
    }
    std::string at(const char* path) { return nodeText(item(path)); }
    std::string items() { return childNames(tree->document_element().child("Settings")); }
    Names children(const char* path) { return childTexts(item(path)); }
};

TEST_F(DeviceSettings, Type7ValuesWordsAndLimits) {
    sim::MeterProfile p = sim::defaultProfile(eMorvex);
    p.clock = sim::secondsOf(2009, 4, 5, 7, 8, 0);
    p.insulinNames[0].fixed = true;
    p.insulinNames[11].bytes = "MY\xE9\x9D";  // the code page's; one byte it leaves undefined keeps its number
    p.favoriteInsulins = {2, 0, 12};
    p.favoriteOralMeds = {0, 0, 0, 0, 7};
    p.targets = {70, 140, 90, 180, 60};
    discover(p);
    ASSERT_EQ(get(), ME_SUCCESS);

    EXPECT_EQ(children("Clock"), (Names{"D=5 MM=04 Y=2009 h=7 m=8 s=0 ", "D=1 MM=01 Y=2000 ", "D=31 MM=12 Y=2020 "}));
    // Beep (and pump use) are stored as "off" flags and shown inverted.
    EXPECT_EQ(at("Beep"), "Mode=1 Txt=On Min=0 Max=1 1");
    EXPECT_EQ(at("DevInit"), "Mode=1 Txt=Yes Min=0 Max=1 1");

    // Positions 1-10 are fixed names, the rest named by the user; favourites 0 are left out.
    EXPECT_EQ(at("Insulins/Pre/Insulin"), "InUse=true Txt=" + sim::meter().insulinNames[0].bytes + " 1");
    EXPECT_EQ(children("Insulins/Custom")[1], "InUse=false Txt=MY\xC3\xA9\xC2\x9D 12");
    EXPECT_EQ(children("Insulins/Favorite"),
              (Names{"Txt=" + sim::meter().insulinNames[1].bytes + " 2", "Txt=MY\xC3\xA9\xC2\x9D 12"}));
    EXPECT_EQ(item("Pills/Favorite/Pill").child_value(), std::string("7"));
    EXPECT_EQ(at("Targets/PreMealHigh") + "|" + at("Targets/Hypo"), "Min=60 Max=200 140|Min=50 Max=90 60");
}

TEST_F(DeviceSettings, ListedItems) {
    const std::string partial = "-31/-31/Partial success;";
    struct Case {
        int type;
        Names listed;
        std::string items, report;
    } cases[] = {
        {eMorvex, {"Clock"}, "Clock ", kReportOk},
        // EvtAvgDurn and EvtAvg name the same item; the element follows the meter type.
        {eMorvex, {"EvtAvg", "Nothing"}, "EvtAvgDurn ", partial + "Nothing is not supported;"},
        {eQuillaandBremo, {"Beep", "GlucUnit"}, "GlucUnit ", partial + "Beep is not supported;"},
        // Nothing the meter offers: the document still describes the meter, nothing is read.
        {eCorviaZenta, {"Foo"}, "", "-17/-17/Operation failed;Foo is not supported;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed.front());
        discover(c.type);
        EXPECT_EQ(get(c.listed), ME_SUCCESS);
        EXPECT_EQ(items(), c.items);
        EXPECT_EQ(report(), c.report);
        EXPECT_EQ(tree->document_element().child("DeviceInfo").child_value("SN"), sim::meter().serial);
    }
}

// The capabilities document.
struct Caps : DeviceSettings {
    XMLWrapper caps = newDoc(doc_kind::device_caps);

    std::int32_t describe(bool all = true) {
        const std::int32_t r = wrapper->getDeviceCaps(rec, device, caps, all, status, checkMeter);
        tree = parsed(caps);
        return r;
    }
    // The names under Settings, then under Records.
    std::string described() const {
        const auto doc = parsed(caps);
        return childNames(doc->document_element().child("Settings")) + "| " +
               childNames(doc->document_element().child("Records")) + "| ";
    }
};

// The two requests and their two modes agree on every type: what the settings request reads
// in full, its listing reads again; listed to the capabilities, those items are described or
// named as unsupported, the full description among the former.
TEST_F(Caps, TheRequestsAndTheirModesAgreeOnEveryType) {
    for (int type = 1; type <= 8; ++type) {
        SCOPED_TRACE(type);
        discover(type);
        fresh();
        ASSERT_EQ(get(), ME_SUCCESS);
        const auto full = tree;
        const pugi::xml_node settings = full->document_element().child("Settings");
        const std::string names = childNames(settings);
        std::string listing;
        Names listed;
        for (pugi::xml_node n : settings.children()) listed.push_back(n.name()), listing += "<" + listed.back() + "/>";

        fresh();
        ASSERT_EQ(get(listed), ME_SUCCESS);
        EXPECT_EQ(report(), kReportOk);
        EXPECT_EQ(items(), names);

        caps = XMLWrapper();
        fresh();
        ASSERT_EQ(describe(), ME_SUCCESS);
        std::istringstream all(described().substr(0, described().find("| ")));
        ASSERT_TRUE(caps.LoadXML("<DeviceCaps><Settings>" + listing + "</Settings><Records/></DeviceCaps>"));
        fresh();
        const std::int32_t result = describe(false);
        // Each listed name once: described in order, or named as unsupported.
        std::string kept = " ";
        std::istringstream in(names);
        for (std::string n; in >> n;)
            if (report().find(";" + n + " is not supported;") == std::string::npos) kept += n + " ";
        EXPECT_EQ(result, kept == " " + names ? ME_SUCCESS : ME_PARTIALSUCCESS);
        EXPECT_FALSE(closed());
        EXPECT_EQ(" " + described(), kept + "| | ");
        for (std::string n; all >> n;) EXPECT_NE(kept.find(" " + n + " "), std::string::npos) << n;
    }
}

// A listing of names the type partly lacks: what it has is described, one progress step each,
// the rest named, and the whole is a partial success.
TEST_F(Caps, ListingDescribesWhatTheTypeHasAndNamesTheRest) {
    discover(eCVTarnConsumerMeter);
    ASSERT_TRUE(caps.LoadXML("<DeviceCaps><Settings><Clock/><Frobnicate/><DevInit/></Settings>"
                             "<Records><Gluc/><HbA1c/></Records></DeviceCaps>"));
    fresh();
    expectExit(describe(false), ME_PARTIALSUCCESS,
               "-31/-31/Partial success;Frobnicate is not supported;DevInit is not supported;HbA1c is not supported;",
               false);
    EXPECT_EQ(described(), "Clock | Gluc | ");
    EXPECT_EQ(progress, (std::vector<int>{50, 100}));
}

// What the two documents take from the meter itself rather than from its type.
TEST_F(Caps, TheMetersOwnOptionsLanguagesAndLimits) {
    sim::MeterProfile tarn = sim::defaultProfile(eCVTarnConsumerMeter);
    tarn.options[eCommunicationRate].value = 3;
    tarn.options[eNumericSeparator].availability = 0;  // the meter lacks it though its type lists it
    tarn.languages = {0, 19, 23};
    tarn.glucoseLow = 25;
    discover(tarn);
    ASSERT_EQ(get(), ME_SUCCESS);
    // The baud range ends at the fastest rate, whichever rate is set now.
    EXPECT_EQ(at("Baud"), "Mode=1 Txt=300 Min=0 Max=3 0");
    ASSERT_EQ(describe(), ME_SUCCESS);
    EXPECT_EQ(described().find("Decimal"), std::string::npos);
    EXPECT_EQ(children("Language/ValidLang"), (Names{"Txt=English 0", "Txt=British 19", "23"}));
    EXPECT_EQ(at("GlucRange") + nodeText(tree->first_element_by_path("DeviceCaps/Records/Gluc")),
              "High=600 Low=25 Mode=0 Min=0 Max=1023 ");
}

// Documents neither request can use: one failure report, the meter closed, a listing left as the client wrote it.
TEST_F(Caps, EveryExit) {
    const std::string xml = "-17/-33/Invalid XML ;";
    const struct {
        bool describing;
        const char* listing;
        std::string report;
    } cases[] = {
        {false, "<DeviceSettings><Settings/></DeviceSettings>", "-17/-33/Invalid XML"},  // nothing listed
        {false, "<DeviceSettings/>", xml + "Settings node missing in Device settings"},
        {true, "<DeviceSettings><Settings><Clock/></Settings><Records/></DeviceSettings>", xml},
        {true, "<DeviceCaps><Records><Settings/></Records><Settings><Clock/></Settings></DeviceCaps>",
         xml + "Settings node missing in Device capabilities"},
        {true, "<DeviceCaps><Settings><Clock/></Settings></DeviceCaps>",
         xml + "Records node missing in Device capabilities"},
        {true, "<DeviceCaps><Settings><Decimal/></Settings><Records><Strip/></Records></DeviceCaps>",
         "-17/-33/Operation failed; Invalid XML;Decimal is not supported;Strip is not supported;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        discover(eMorvex);
        ASSERT_TRUE((c.describing ? caps : cfg).LoadXML(c.listing));
        const std::string before = caps.XML();
        expectExit(c.describing ? describe(false) : get(Names{}), ME_FAIL, c.report, true);
        EXPECT_TRUE(!c.describing || caps.XML() == before);
    }

    // Without a device to check: the unexpected-error handler.
    discover(eMorvex);
    device = XMLWrapper();
    EXPECT_NE(unexpectedTrace([&] { get(Names{"Beep"}); }), "no error");
    expectUnexpected("Unknown status;Error number = ");
}

}  // namespace
