// `varnel set`, run as a user runs it.
#include <gtest/gtest.h>

#include "support/varnel_command.h"

namespace {

using namespace varnel::test;

const std::string kHead = "<DeviceSettings><DeviceInfo><SN>MVX7001184</SN><TypeID>7</TypeID></DeviceInfo><Settings>";

struct SetCommand : VarnelCommand {
    // `varnel set` on the test meter with cfg.xml holding `text`: a whole document, or the settings of one.
    Outcome set(const std::string& text, bool force = false) const {
        std::ofstream(dir / "cfg.xml", std::ios::trunc)
            << (text.starts_with("<Settings>") ? kHead + text.substr(10) + "</DeviceSettings>\n" : text);
        const std::string m = meter.string();
        std::vector<std::string> args{"set", "-q", (dir / "cfg.xml").string(), "--sim-profile", m, "--sim-save", m};
        if (force) args.push_back("--force");
        return varnel(args);
    }
    // The beeper as the meter holds it: 1 is off.
    std::string savedBeep() const {
        pugi::xml_document doc;
        return saved(doc).child("options").find_child_by_attribute("option", "code", "1").attribute("value").value();
    }
};

TEST_F(SetCommand, WritesTheDocumentAndExitsWithItsOutcome) {
    Outcome r = set("<Settings><Beep>0</Beep></Settings>");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(savedBeep(), "1");

    // A refused setting: the others are still written; said by element, value and what it takes.
    r = set("<Settings><Beep>1</Beep><CC>99</CC></Settings>");
    EXPECT_EQ(r.status, 31);
    EXPECT_TRUE(r.err.ends_with("varnel: written: Beep; not written: CC\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(savedBeep(), "0");
    // --force sends what its schema refuses; the meter's refusal names the document's own range.
    r = set("<Settings><Beep Min=\"0\" Max=\"1\">abc</Beep><CC>5</CC></Settings>", true);
    EXPECT_EQ(r.status, 31);
    EXPECT_EQ(r.err,
              "varnel: Beep: \"abc\" was not written (Operation failed); it takes 0 to 1\n"
              "varnel: written: CC; not written: Beep\n");
}

// The same check as `varnel validate` (checkFile), whose own verdicts are tested below.
TEST_F(SetCommand, RefusesBeforeTouchingTheMeterWhatValidateRefuses) {
    const struct {
        std::string text;
        const char* said;
    } cases[] = {
        {kHead + "<Beeep>0</Beeep></Settings></DeviceSettings>", "cfg.xml: line 1: Element 'Beeep'"},
        {kHead + "<CC Min=\"1\" Max=\"16\">99</CC></Settings></DeviceSettings>",
         "cfg.xml: line 1: CC 99 is outside its own range 1 to 16"},
        {"<Datalog><DeviceInfo/><TransferDetail/><Records/></Datalog>",
         "cfg.xml is a Datalog document, not a DeviceSettings document"},
        // What the component will not read, no schema lets through.
        {"<!DOCTYPE DeviceSettings [<!ENTITY e \"1\">]>" + kHead + "<Beep>&e;</Beep></Settings></DeviceSettings>",
         "cfg.xml: not an XML document"},
    };
    const std::string before = slurp(meter);
    for (const auto& c : cases) {
        const Outcome r = set(c.text);
        EXPECT_EQ(r.status, 65) << c.text;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(slurp(meter), before) << c.text;
    }
}

// varnel validate: the schema it used, then "valid" or each problem with its line.
TEST_F(VarnelCommand, ValidateNamesTheSchemaAndEachProblemWithItsLine) {
    const struct {
        const char* document;
        const char* output;  // the start of what it prints
        int status;
    } cases[] = {
        {"<Status>\n  <ErrCode><Major>0</Major><Minor>0</Minor></ErrCode>\n  <ErrDesc>ok</ErrDesc>\n</Status>\n",
         "schema Status.xsd\nvalid\n", 0},
        {"<Status>\n  <ErrCod/>\n</Status>\n", "schema Status.xsd\nline 2: Element 'ErrCod'", 65},
        {"<Status>", "line 1: ", 65},
    };
    for (const auto& c : cases) {
        std::ofstream(dir / "doc.xml", std::ios::trunc) << c.document;
        const Outcome r = varnel({"validate", (dir / "doc.xml").string()});
        EXPECT_EQ(r.out.rfind(c.output, 0), 0u) << r.out;
        EXPECT_EQ(r.status, c.status) << r.out;
    }
}

}  // namespace
