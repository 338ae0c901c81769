// One component per thread, any number of threads: two components on two
// threads see exactly what one of them sees alone. scripts/tsan.sh runs this
// under ThreadSanitizer with more sessions (VARNEL_THREAD_SESSIONS). The C
// interface keeps nothing beyond its handle, so C++ components stand for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/client_session.h"
#include "support/loaded_library.h"
#include "support/wrapper_fixture.h"
#include "varnel/vxsim.h"

namespace {

using namespace varnel::test;
using Seen = std::vector<std::string>;

int sessions() {
    const char* n = std::getenv("VARNEL_THREAD_SESSIONS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 10;
}

// A document without the meter clock's reading, which runs on from session to session.
std::string withoutClock(const std::string& xml) {
    return std::regex_replace(xml, std::regex(R"(<Clock[\s\S]*?</Clock>)"), "");
}

// A whole session through C++ (discover, settings, capabilities, readings, release),
// on a fresh virtual clock of this thread: every code and document the client sees.
Seen session(varnel::DllWrapper& w) {
    varnel::setThreadClock(std::make_shared<varnel::ManualClock>(1000));
    Seen seen;
    METER_REC rec{};
    varnel::XMLWrapper device = newDoc(varnel::doc_kind::device_info), status = newDoc(varnel::doc_kind::status), out;
    for (Call c : {Call::discover, Call::settings, Call::caps, Call::readings, Call::close}) {
        seen.push_back(std::to_string(makeCall(w, c, rec, device, status, out)));
        seen.push_back(withoutClock(out.IsEmpty() ? "" : out.XML()));
    }
    seen.push_back(status.XML());
    return seen;
}

// Runs each component's session once alone, then each on a thread of its own, `rounds` times:
// every round must see what the session saw alone.
void runTogether(const std::vector<varnel::DllWrapper*>& clients) {
    std::vector<Seen> alone;
    for (varnel::DllWrapper* w : clients) alone.push_back(session(*w));
    for (const Seen& a : alone) ASSERT_EQ(a[0], "0") << "discovery failed alone";
    std::vector<int> differing(clients.size(), 0);
    std::vector<std::thread> threads;
    const int rounds = sessions();
    for (std::size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] {
            for (int r = 0; r < rounds; ++r)
                if (session(*clients[i]) != alone[i]) ++differing[i];
            varnel::setThreadClock(nullptr);
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(differing[i], 0) << "client " << i;
}

struct Threads : ::testing::Test {
    varnel::test::LoadedLibrary library{VARNEL_TEST_TRANSPORT_PATH};
    void select(int type) { library.function<int (*)(int)>("vxsim_select_type")(type); }
    void SetUp() override { ASSERT_NE(library.handle, nullptr) << library.error; }
    void TearDown() override {
        if (!library.handle) return;
        library.function<int (*)()>("vxsim_reset")();
        ::vxsim_reset();
        varnel::setThreadClock(nullptr);
    }
};

// Two meter types on two simulators (one statically linked, one loaded as a library),
// then both components on the one simulated meter of the library.
TEST_F(Threads, TwoComponentsOnTwoThreadsSeeWhatEachSeesAlone) {
    ::vxsim_select_type(3);
    select(7);
    varnel::DllWrapper loaded{std::string(VARNEL_TEST_TRANSPORT_PATH)};
    for (bool oneMeter : {false, true}) {
        if (oneMeter) select(5);
        varnel::DllWrapper other = oneMeter ? varnel::DllWrapper{std::string(VARNEL_TEST_TRANSPORT_PATH)}
                                            : varnel::detail::wrapperOver(simTransport());
        runTogether({&other, &loaded});
    }
}

}  // namespace
