// The C interface on the shipped simulated transport library, loaded the way
// a C client loads it (varnel_new(NULL)), on a virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/loaded_library.h"
#include "varnel/clock.h"
#include "varnel/component_error.h"
#include "varnel/varnel.h"

namespace {

using DocPtr = std::unique_ptr<varnel_doc, decltype(&varnel_doc_free)>;
const char* const kConnection =
    "<ConnectionInfo><Ports><COM><PortsToSearch>1</PortsToSearch></COM></Ports></ConnectionInfo>";
const std::string kMissing = "/nonexistent/varnel-test/libnotransport.so";

DocPtr doc(std::int32_t kind) { return DocPtr(varnel_doc_new_kind(kind), &varnel_doc_free); }
DocPtr loaded(const char* xml) {
    DocPtr d(varnel_doc_new(), &varnel_doc_free);
    EXPECT_EQ(varnel_doc_load(d.get(), xml), 0) << xml;
    return d;
}
std::string text(const varnel_doc* d) {
    char* xml = varnel_doc_xml(d);
    std::string out = xml ? xml : "(null)";
    varnel_free(xml);
    return out;
}

struct Events {
    std::vector<int> progress;
    int completions = 0;
};

struct CInterface : ::testing::Test {
    // The transport library the component loads, opened again: the same instance, for its control functions.
    varnel::test::LoadedLibrary sim{VARNEL_TEST_TRANSPORT_PATH};
    varnel_component* c = nullptr;
    METER_REC rec{};
    Events events;
    DocPtr device = doc(1), status = doc(7);

    void SetUp() override {
        ASSERT_NE(sim.handle, nullptr) << sim.error;
        varnel::setThreadClock(std::make_shared<varnel::ManualClock>(1000));
        ASSERT_NE(c = varnel_new(nullptr), nullptr);
        varnel_on_progress(
            c, [](int16_t* p, void* e) { static_cast<Events*>(e)->progress.push_back(*p); }, &events);
        varnel_on_complete(
            c, [](void* e) { ++static_cast<Events*>(e)->completions; }, &events);
        ASSERT_EQ(sim.function<int (*)(int)>("vxsim_select_type")(4), 0);
        DocPtr conn = loaded(kConnection);
        ASSERT_EQ(varnel_discover_device(c, &rec, device.get(), conn.get(), status.get()), ME_SUCCESS);
    }
    void TearDown() override {
        varnel_delete(c);
        sim.function<int (*)()>("vxsim_reset")();
        varnel::setThreadClock(nullptr);
    }
    void fresh() {
        status = doc(7);
        events = Events{};
    }
};

// The kinds' skeletons and the load's refusals are XMLWrapper's; here, what C adds.
TEST(CDocuments, UnknownKindsAndNullsAreRefused) {
    EXPECT_EQ(varnel_doc_new_kind(99), nullptr);  // refused, not an empty document
    EXPECT_EQ(text(DocPtr(varnel_doc_new(), &varnel_doc_free).get()), "");
    DocPtr d = loaded("<A><B x=\"1\">t</B></A>");
    const std::string before = text(d.get());
    for (const char* bad : {"<A>", static_cast<const char*>(nullptr)}) {
        EXPECT_NE(varnel_doc_load(d.get(), bad), 0) << (bad ? bad : "NULL");
        EXPECT_EQ(text(d.get()), before) << (bad ? bad : "NULL");
    }
    EXPECT_NE(varnel_doc_load(nullptr, "<A/>"), 0);
    varnel_doc_free(nullptr);
    varnel_delete(nullptr);
}

// Every request through the interface: python/tests drives a whole session; here, what C alone shows.
// The handlers get the client's data; removed ones are not called.
TEST_F(CInterface, HandlersGetTheClientsDataUntilRemoved) {
    for (bool removed : {false, true}) {
        if (removed) {
            varnel_on_progress(c, nullptr, nullptr);
            varnel_on_complete(c, nullptr, nullptr);
        }
        fresh();
        EXPECT_EQ(varnel_clear_meter(c, &rec, device.get(), status.get()), ME_SUCCESS);
        EXPECT_EQ(events.progress.empty(), removed);
        EXPECT_EQ(events.completions, removed ? 0 : 1);
    }
}

TEST_F(CInterface, MissingArgumentsAreRefusedWithoutTouchingAnything) {
    fresh();
    DocPtr conn = loaded(kConnection), d = doc(5);
    varnel_doc *dv = device.get(), *st = status.get();
    const std::string statusBefore = text(st), deviceBefore = text(dv);
    for (std::int32_t got :
         {varnel_discover_device(nullptr, &rec, dv, conn.get(), st),
          varnel_discover_device(c, nullptr, dv, conn.get(), st), varnel_discover_device(c, &rec, dv, nullptr, st),
          varnel_set_device_settings(c, &rec, dv, nullptr, st),
          varnel_get_device_settings(c, &rec, dv, nullptr, 1, st, nullptr),
          varnel_get_device_caps(c, &rec, nullptr, d.get(), 1, st, nullptr),
          varnel_get_readings(c, &rec, dv, nullptr, nullptr, st, nullptr),
          varnel_get_readings(c, &rec, dv, d.get(), nullptr, nullptr, nullptr),
          varnel_clear_meter(c, &rec, nullptr, st), varnel_close_meter(c, nullptr), varnel_close_meter(nullptr, &rec)})
        EXPECT_EQ(got, ME_BAD_PARAMETER);
    EXPECT_EQ(text(st), statusBefore);
    EXPECT_EQ(text(dv), deviceBefore);
    EXPECT_EQ(events.completions, 0);
    EXPECT_EQ(varnel_error_number(nullptr), 0);
    EXPECT_EQ(varnel_error_text(nullptr), nullptr);
    varnel_on_progress(nullptr, nullptr, nullptr);
}

TEST_F(CInterface, UnexpectedErrorsReachTheClientUntilTheNextRequest) {
    // A device document without PortInfo: the request fails where it reads it.
    fresh();
    DocPtr noPortInfo = doc(7);
    EXPECT_EQ(varnel_clear_meter(c, &rec, noPortInfo.get(), status.get()), ME_UNKNOWN);
    EXPECT_NE(text(status.get()).find("<Minor>-16</Minor>"), std::string::npos);  // the code the status carries
    EXPECT_EQ(events.completions, 1);
    EXPECT_EQ(varnel_error_number(c), varnel::errc::missing_object);
    const std::string what = varnel_error_text(c) ? varnel_error_text(c) : "";
    EXPECT_TRUE(what.starts_with("doAction --> ") && what.size() > 13) << "trace and reason: " << what;

    EXPECT_EQ(varnel_clear_meter(c, &rec, device.get(), status.get()), ME_SUCCESS);
    EXPECT_EQ(varnel_error_number(c), 0);
    EXPECT_EQ(varnel_error_text(c), nullptr);

    // Whatever a handler raises stays on this side of the boundary, with its own text; check_meter
    // is handed out as for any request that failed unexpectedly after accepting the port.
    struct Raised {
        void (*handler)(void*);
        const char* reason;
    };
    for (const Raised& r : {Raised{[](void*) { throw std::bad_alloc(); }, "Out of memory"},
                            Raised{[](void*) { throw std::runtime_error("handler failed"); }, "handler failed"}}) {
        varnel_on_complete(c, r.handler, nullptr);
        int check = 0;
        EXPECT_EQ(varnel_get_readings(c, &rec, device.get(), doc(5).get(), nullptr, status.get(), &check), ME_UNKNOWN);
        EXPECT_EQ(check, 1);
        EXPECT_EQ(varnel_error_number(c), varnel::errc::internal);
        const std::string said = varnel_error_text(c) ? varnel_error_text(c) : "(null)";
        EXPECT_TRUE(said.ends_with(r.reason)) << said;
    }
}

// A transport library that cannot be loaded: its path after the request's trace (the loader's reason: python/tests).
TEST_F(CInterface, AMissingTransportIsNamedAfterTheRequestsTrace) {
    varnel_delete(c);
    c = varnel_new(kMissing.c_str());
    DocPtr conn = loaded(kConnection);
    EXPECT_EQ(varnel_discover_device(c, &rec, device.get(), conn.get(), status.get()), ME_UNKNOWN);
    EXPECT_EQ(varnel_error_number(c), varnel::errc::transport_unavailable);
    const std::string text = varnel_error_text(c) ? varnel_error_text(c) : "";
    EXPECT_TRUE(text.starts_with("discoverDevice --> MeterInit --> ")) << text;
    EXPECT_NE(text.find("\"" + kMissing + "\": "), std::string::npos) << text;
}

}  // namespace
