// Sessions recorded on the simulated meters through libvarnel_record, then
// answered by libvarnel_replay: the component must see the very same session.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/client_session.h"
#include "support/temp_dir.h"
#include "support/varnel_command.h"
#include "varnel/clock.h"
#include "varnel/component_error.h"
#include "varnel/dll_wrapper.h"
#include "varnel/vxcapture.h"
#include "varnel/vxsim.h"
#include "varnel/xml_wrapper.h"

namespace {

namespace fs = std::filesystem;
using varnel::XMLWrapper;
using Lines = std::vector<std::string>;

// A library loaded once for the program; its controls are looked up by name.
struct Library {
    void* handle;
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    template <class F>
    F* fn(const char* name) const {
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
};
const Library sim(VARNEL_TEST_TRANSPORT_PATH), recorder(VARNEL_RECORD_PATH), replayer(VARNEL_REPLAY_PATH);
// A control of one of them, as its header declares it.
#define CONTROL(library, name) library.fn<decltype(name)>(#name)

using varnel::test::Call;
using varnel::test::newDoc;
using varnel::test::TempDir;
using Steps = std::vector<Call>;

// A virtual clock that also adds up every wait, past the 32-bit wrap.
std::uint64_t slept = 0;
struct CountingClock : varnel::ManualClock {
    using ManualClock::ManualClock;
    void sleep(std::uint32_t ms) override {
        slept += ms;
        ManualClock::sleep(ms);
    }
};

// Runs the calls as a client would, on a fresh virtual clock, and writes down
// everything the client sees: codes, documents, status, progress, completions.
Lines runSession(const std::string& transport, const Steps& steps) {
    slept = 0;
    varnel::setThreadClock(std::make_shared<CountingClock>(1000));
    Lines seen;
    {
        varnel::DllWrapper w(transport);
        w.setOnProgress([&](std::int16_t& p) { seen.push_back("progress " + std::to_string(p)); });
        w.setOnComplete([&] { seen.push_back("complete"); });
        METER_REC rec{};
        XMLWrapper device = newDoc(varnel::doc_kind::device_info), settings;
        for (Call step : steps) {
            XMLWrapper status = newDoc(varnel::doc_kind::status), out = settings;
            std::int32_t code = 0;
            try {
                code = varnel::test::makeCall(w, step, rec, device, status, out);
            } catch (const varnel::ComponentError& e) {
                seen.push_back("unexpected " + std::to_string(e.number()) + " " + e.description());
            }
            if (step == Call::settings) settings = out;  // what a later write sends back
            seen.push_back("step " + std::to_string(int(step)) + " code " + std::to_string(code));
            seen.push_back(status.XML());
            seen.push_back(out.XML());
        }
    }
    varnel::setThreadClock(nullptr);
    return seen;
}

std::string recordError() { return CONTROL(recorder, vxcap_last_error)(); }
std::string replayError() { return CONTROL(replayer, vxcap_last_error)(); }

// Records the steps on the default simulated meter of a type, with an optional fault.
Lines record(int type, const Steps& steps, const fs::path& file, const char* faultFunction = nullptr) {
    CONTROL(sim, vxsim_select_type)(type);
    if (faultFunction) CONTROL(sim, vxsim_fail_call)(faultFunction, 1, ME_TIME_OUT, 0);
    EXPECT_EQ(CONTROL(recorder, vxcap_record_start)(VARNEL_TEST_TRANSPORT_PATH, file.c_str()), 0) << recordError();
    Lines seen = runSession(VARNEL_RECORD_PATH, steps);
    EXPECT_EQ(recordError(), "");
    return seen;
}

// Replays a capture under the steps, keeping the recorded times unless `timed` is false;
// `finished` tells whether every recorded call was asked for.
Lines replay(const fs::path& file, const Steps& steps, bool* finished = nullptr, bool timed = true) {
    timed ? ::setenv("VARNEL_REPLAY_TIMING", "recorded", 1) : ::unsetenv("VARNEL_REPLAY_TIMING");
    CONTROL(replayer, vxcap_replay_start)(file.c_str());
    Lines seen = runSession(VARNEL_REPLAY_PATH, steps);
    const int end = CONTROL(replayer, vxcap_replay_finish)();
    if (finished) *finished = end == 0;
    return seen;
}

Lines fileLines(const fs::path& file) { return varnel::test::lines(varnel::test::slurp(file)); }

void writeLines(const fs::path& file, const Lines& lines) {
    std::ofstream out(file, std::ios::trunc);
    for (const std::string& l : lines) out << l << '\n';
}

// What the client saw of a step: "step <n> code <code>".
std::string stepLine(const Lines& seen, Call step) {
    const std::string prefix = "step " + std::to_string(int(step)) + " ";
    for (const std::string& l : seen)
        if (l.rfind(prefix, 0) == 0) return l;
    return "no step";
}

const Steps kFullSession{Call::discover, Call::settings, Call::caps, Call::readings, Call::close};

fs::path keptSession(int type) {
    return fs::path(VARNEL_CAPTURE_FIXTURES) / ("type" + std::to_string(type) + ".jsonl");
}

// Every public request on every simulated type: what the client sees on replay is what it saw
// live. On type 1 the upload fails while recording: the replay fails it again, with the same report.
// The session of each type kept in the tree replays too: a change to what the component asks of the
// transport shows up as a diverging replay; VARNEL_WRITE_KEPT_SESSIONS=1 writes them anew first.
TEST(Capture, ReplayShowsTheClientTheRecordedSessionOnEveryMeterType) {
    const Steps steps{Call::discover, Call::settings, Call::caps, Call::setSettings,
                      Call::readings, Call::clear,    Call::close};
    TempDir dir;
    for (int type = 1; type <= 8; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const Lines live = record(type, steps, dir.file("set.jsonl"), type == 1 ? "vb_Upload_Meter_Datalog" : nullptr);
        EXPECT_EQ(stepLine(live, Call::readings), type == 1 ? "step 6 code -2" : "step 6 code 0");
        bool finished = false;
        EXPECT_EQ(replay(dir.file("set.jsonl"), steps, &finished), live);
        EXPECT_TRUE(finished) << replayError();
        if (std::getenv("VARNEL_WRITE_KEPT_SESSIONS")) {
            record(type, kFullSession, keptSession(type));
            Lines kept = fileLines(keptSession(type));  // the build tree's path means nothing elsewhere
            kept[0].replace(kept[0].find(VARNEL_TEST_TRANSPORT_PATH), std::strlen(VARNEL_TEST_TRANSPORT_PATH),
                            "libvantrix32.so.0");
            writeLines(keptSession(type), kept);
        }
        for (const std::string& l : replay(keptSession(type), kFullSession, &finished))
            EXPECT_TRUE(!l.starts_with("step ") || l.ends_with(" code 0")) << l;
        EXPECT_TRUE(finished) << replayError();
    }
}

// Each way a replay can part from its capture fails the request and says where, never answering on its own.
TEST(Capture, DivergenceIsReportedNotAnswered) {
    TempDir dir;
    const std::string source = dir.file("source.jsonl"), file = dir.file("case.jsonl");
    const Steps readings{Call::discover, Call::readings, Call::close};
    record(3, readings, source);
    const Lines lines = fileLines(source);
    ASSERT_GT(lines.size(), 10u);

    // A capture with the value of `key` replaced on line `at`, or on the first line holding it (at < 0).
    auto edited = [&](int at, const std::string& key, const std::string& value) {
        Lines out = lines;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto pos = out[i].find("\"" + key + "\":");
            if (pos == std::string::npos || (at >= 0 && i != std::size_t(at))) continue;
            const auto from = pos + key.size() + 3, to = out[i].find_first_of(",}]", from);
            out[i].replace(from, to - from, value);
            return out;
        }
        ADD_FAILURE() << "no " << key;
        return out;
    };
    // The capture with line `at` replaced by `text`.
    auto withLine = [&](std::size_t at, const std::string& text) {
        Lines out = lines;
        out[at] = text;
        return out;
    };
    const struct {
        const char* name;
        Lines capture;
        const char* says;
    } cases[] = {
        {"capture cut short", Lines(lines.begin(), lines.end() - 6), "expected the end of the capture"},
        {"argument going in differs", edited(-1, "ports", "[2"),
         "find_meter: expected ports [2,0,0,0,0,0,0,0,0,0,0], came [1,"},
        {"corrupted line", withLine(5, lines[5].substr(0, lines[5].size() / 2)), "line 6 is not valid JSON"},
        {"newer format version", edited(0, "version", "2"), "format version 2, newer than this replayer reads (1)"},
        {"60,000 nested arrays", withLine(3, std::string(60000, '[') + std::string(60000, ']')),
         "line 4 nests deeper than 16 levels"},
        {"a line past the limit", withLine(3, "{\"pad\":\"" + std::string(std::size_t(1) << 20, ' ') + "\"}"),
         "line 4 is longer than 1 MiB"},
        {"ms past 32 bits", edited(3, "ms", "18446744073709551615"), "line 4 has a time (ms) that is no 32-bit"},
        {"fromCall past 32 bits", edited(-1, "fromCall", "4294967298"), "refers to no earlier "},
        {"escape sequences in a name", edited(3, "fn", "\"\\u001b]0;owned\\u0007x\""),
         "expected \\x1b]0;owned\\x07x, came "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeLines(file, c.capture);
        const Lines seen = replay(file, readings);
        EXPECT_NE(replayError().find(c.says), std::string::npos) << replayError();
        EXPECT_NE(replayError().find(file), std::string::npos);
        EXPECT_EQ(replayError().find_first_of("\x1b\x07"), std::string::npos);
        EXPECT_LT(slept, 1'000'000u);
        // The request that met the divergence failed.
        EXPECT_FALSE(stepLine(seen, Call::readings).ends_with(" code 0"));
    }
}

// What a replay reads and waits is bounded: no device or oversized file is read,
// recorded times are kept only when asked, and then at most a minute a call.
TEST(Capture, ReplayReadsAndWaitsWithinItsLimits) {
    const auto start = CONTROL(replayer, vxcap_replay_start);
    EXPECT_NE(start("/dev/zero"), 0);
    EXPECT_NE(replayError().find("the capture is no regular file"), std::string::npos) << replayError();
    TempDir dir;
    const std::string big = dir.file("big.jsonl", "{}"), file = dir.file("timing.jsonl");
    fs::resize_file(big, (std::uintmax_t(16) << 20) + 1);
    EXPECT_NE(start(big.c_str()), 0);
    EXPECT_NE(replayError().find("larger than 16 MiB"), std::string::npos) << replayError();

    const Steps steps{Call::discover, Call::readings, Call::close};
    const Lines live = record(2, steps, file);
    const std::uint64_t recorded = slept;
    ASSERT_GT(recorded, 1000u);
    EXPECT_EQ(replay(file, steps), live);
    EXPECT_EQ(slept, recorded);
    bool finished = false;
    replay(file, steps, &finished, false);
    EXPECT_TRUE(finished) << replayError();
    EXPECT_LT(slept, recorded);  // the component's own waits only

    Lines lines = fileLines(file);
    for (std::string& l : lines)
        if (auto at = l.find("\"ms\":"); at != std::string::npos && l.find("\"yields\"") == std::string::npos)
            l.replace(at + 5, l.find_first_of(",}", at) - at - 5, "4294967295");
    writeLines(file, lines);
    replay(file, steps, &finished);
    EXPECT_TRUE(finished) << replayError();
    EXPECT_LE(slept, lines.size() * 60'000u);
}

// The recorder refuses to record a capture library, writes captures for their owner
// alone, and still releases the meter once the capture cannot be written.
TEST(Capture, RecorderGuardsItsFileAndTheMeter) {
    const auto start = CONTROL(recorder, vxcap_record_start);
    TempDir dir;
    const std::string file = dir.file("guarded.jsonl", "an older capture");
    EXPECT_NE(start(VARNEL_REPLAY_PATH, file.c_str()), 0);
    EXPECT_NE(recordError().find("is a capture library itself"), std::string::npos) << recordError();
    fs::permissions(file, fs::perms(0644));
    record(1, {Call::discover, Call::close}, file);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // The disk fills after the header: nothing more is recorded, but close_meter still reaches the meter.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 600;
    ::setrlimit(RLIMIT_FSIZE, &small);
    ASSERT_EQ(start(VARNEL_TEST_TRANSPORT_PATH, file.c_str()), 0) << recordError();
    const Lines seen = runSession(VARNEL_RECORD_PATH, {Call::discover, Call::close});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(recordError().find("cannot write the capture file"), std::string::npos) << recordError();
    EXPECT_NE(recordError().find("close_meter was passed on to release the meter, unrecorded"), std::string::npos);
    EXPECT_EQ(stepLine(seen, Call::close), "step 8 code 0");
}

// The command records around its transport and replays in its place; a replay that parts says where.
using CaptureCommand = varnel::test::VarnelCommand;
TEST_F(CaptureCommand, RecordedReadingsReplayThroughTheCommand) {
    const std::string capture = (dir / "session.jsonl").string();
    const auto live = varnel({"readings", "-q", "--sim-profile", meter.string(), "--record", capture});
    ASSERT_EQ(live.status, 0) << live.err;
    const auto again = varnel({"readings", "-q", "--replay", capture});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, live.out);
    const auto other = varnel({"settings", "-q", "--replay", capture});
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.err.find("varnel: replay of " + capture + ": call "), std::string::npos) << other.err;
    // A text handed to the command reaches the terminal escaped, whichever message carries it.
    const auto hostile = varnel({"readings", "--sim-profile", (dir / "no\x1b]0;x\x07.xml").string()});
    EXPECT_NE(hostile.err.find("no\\x1b]0;x\\x07.xml"), std::string::npos) << hostile.err;
    EXPECT_EQ(hostile.err.find('\x1b'), std::string::npos);
}

}  // namespace
