// The command as a person meets it: info and the clock warning, setting the clock, the settings
// round trip, and Ctrl-C in the middle of a run.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "support/varnel_command.h"

namespace {

using namespace varnel::test;

// info and clock against the computer clock. The test meter's clock stands at 2008-03-07 14:05:09 and holds
// 2000-2020; type 5 keeps its clock within 1996-2026.
TEST_F(VarnelCommand, InfoAndClockTellTheMeterClockInPlainWordsAndSyncItWithinItsRange) {
    const struct {
        const char* now;
        std::vector<std::string> args;
        int status;
        const char* out;  // found in standard output
        const char* err;  // found in standard error
    } cases[] = {
        // Only --records uploads to count them.
        {"2008-03-07 14:06:09", {"info", "--records"}, 0, "\nRecords:        12 of 1000\n", "^$"},
        {"2008-03-07 14:15:09",
         {"info"},
         0,
         "\nRecords:        not counted",
         "clock is off \\(meter is 00:10:00 behind\\)"},
        // The clocks are shown after the sync, read back from the meter.
        {"2026-06-01 12:00:00",
         {"clock", "--sync", "--sim-type", "5"},
         0,
         "^Meter clock:    2026-06-01 12:00:0\\d\n",
         "^$"},
        // The exports' own form of a time is taken as well; one message, without the component's own line before it.
        {"2031-01-01 10:00:00",
         {"clock", "--set", "2030-01-01T00:00:00", "--sim-type", "5"},
         17,
         "^$",
         "^varnel: the meter clock accepts only 1996-01-01 to 2026-12-31, so it cannot be set to 2030-01-01 "
         "00:00:00\n$"},
    };
    for (const auto& c : cases) {
        Now now(c.now);
        std::vector<std::string> args = c.args;
        args.push_back("-q");
        if (args[0] == "info") args.insert(args.end(), {"--sim-profile", meter.string()});
        const Outcome r = varnel(args);
        EXPECT_EQ(r.status, c.status) << c.now << " " << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.out))) << r.out;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.err))) << r.err;
    }
}

// On the type that has every kind of item; the fault sweep writes every type's settings back. The full
// document brings read-only items, which are skipped and said.
TEST_F(VarnelCommand, SettingsWrittenBackUnchanged) {
    const std::string file = (dir / "cfg.xml").string();
    ASSERT_EQ(varnel({"settings", "-q", "--sim-type", "7", "-o", file}).status, 0);
    const Outcome set = varnel({"set", "-q", file, "--sim-type", "7"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_TRUE(set.err.starts_with("varnel: skipped the items the meter only reports: ")) << set.err;
}

TEST_F(VarnelCommand, ASignalStopsTheRunReleasesTheMeterAndLeavesNoPartialFile) {
    const struct {
        std::vector<std::string> args;
        const char* step;  // the progress label after whose first line the signal is sent
        int signal;
        int status;
        const char* said;
        bool erased;
    } cases[] = {
        {{"readings", "-o", (dir / "log.xml").string()},
         "readings ",
         SIGINT,
         130,
         "varnel: interrupted: stopping once the meter finishes its current step\nvarnel: meter released\n",
         false},
        // An erase under way cannot be called back, and is said to have happened.
        {{"clear", "--yes"},
         "clear ",
         SIGTERM,
         143,
         "varnel: the erase had already been sent: meter MVX7001184 is erased\nvarnel: meter released\n",
         true},
    };
    for (const auto& c : cases) {
        // The full type-7 meter: its upload and erase last long enough to be interrupted.
        fs::copy_file(VARNEL_SOURCE_DIR "/sim/profiles/type7.xml", meter, fs::copy_options::overwrite_existing);
        const std::size_t before = savedRecords();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--sim-profile", meter.string(), "--sim-save", meter.string()});
        Running run(args, dir / "stdout");
        ASSERT_TRUE(run.waitFor(c.step)) << run.seen;
        ::kill(run.pid, c.signal);
        EXPECT_EQ(run.finish(), c.status) << run.seen;
        EXPECT_TRUE(run.seen.ends_with(c.said)) << run.seen;
        EXPECT_EQ(run.seen.find(std::string(c.step) + "100%"), std::string::npos) << run.seen;
        // No output, not even a temporary file; the meter was saved after its release.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << run.seen;
        EXPECT_EQ(savedRecords(), c.erased ? 0u : before);
    }
}

}  // namespace
