#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "contracts/xml_document.h"
#include "requests/request_context.h"
#include "support/fake_transport.h"
#include "support/wrapper_fixture.h"

using namespace varnel;
using namespace varnel::test;

namespace {

TEST(ProgressStage, StagesHalvesToEvenAndDroppedEvents) {
    detail::RequestContext impl{std::make_shared<FakeTransport>()};
    std::vector<int> raised;
    impl.onProgress = [&](std::int16_t& p) { raised.push_back(p); };
    auto raise = [&](std::initializer_list<std::int16_t> values) {
        for (std::int16_t v : values) impl.RaiseProgress(v);
        return std::exchange(raised, {});
    };
    impl.resetPercentage();
    impl.PercentLimit(25);
    EXPECT_EQ(raise({50, 54, 0, -5}), (std::vector<int>{12, 14}));
    impl.PercentLimit(100);
    EXPECT_EQ(raise({1, 50, 100}), (std::vector<int>{26, 63, 100}));
    impl.resetPercentage();
    impl.PercentLimit(100);
    EXPECT_EQ(raise({327, 328}), std::vector<int>{327});  // 100 x 328 overflows 16 bits
    impl.onProgress = [](std::int16_t&) { throw std::runtime_error("client"); };
    EXPECT_NO_THROW(impl.RaiseProgress(10));
}

using Requests = WrapperTest;

// A failed erase: the fault sweep; keeping the meter open: device_info_test.
TEST_F(Requests, AnEraseReportsItsOwnStage) {
    discover(eDunmark);
    EXPECT_EQ(wrapper->clearMeter(rec, device, status), ME_SUCCESS);
    EXPECT_TRUE(statusGroups(status).empty());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(closed());
    EXPECT_FALSE(detail::frmTimer().tmrStatus().enabled());
    // 1.5 s of the simulator's erasing, ticks every 0.4 s, in one stage from 0 whatever an earlier request left.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0);
    EXPECT_LT(progress.front(), 50);
    // A meter that does not answer ends the request without onComplete.
    sim::detach();
    fresh();
    EXPECT_EQ(wrapper->clearMeter(rec, device, status), ME_NO_DEVICE);
    EXPECT_EQ(statusGroups(status), std::vector<std::string>{"-17/-13/No device found"});
    EXPECT_EQ(completions, 0);
}

TEST_F(Requests, ErasesThatFailWithoutACodeOrRaiseAreFailures) {
    auto fake = std::make_shared<FakeTransport>();
    fake->does("vb_Chk4Meter", [](FakeArgs& a) { a.rec->M_Type = 3; });
    fake->returns("vb_Clear_Meter_Datalog", {ME_FAIL});  // Error_code stays 0
    DllWrapper own = detail::wrapperOver(fake);
    rec.Serial_number[0] = 'S';
    XMLWrapper doc = deviceDoc("1", "S", "3");
    EXPECT_EQ(own.clearMeter(rec, doc, status), ME_FAIL);
    EXPECT_EQ(statusGroups(status), std::vector<std::string>{"-17/-17/Operation failed"});

    // An error below the request keeps its chain of routines, is reported once without a line
    // number, completes, and closes the meter unless the client keeps it open on failure.
    fake->does("vb_Clear_Meter_Datalog", [](FakeArgs&) { detail::raise(errc::overflow, "Overflow"); });
    own.setOnComplete([this] { ++completions; });
    for (std::int16_t keep : {0, -50}) {
        fresh();
        rec.Error_code = keep;
        EXPECT_EQ(unexpectedTrace([&] { own.clearMeter(rec, doc, status); }), "6 doAction --> clearMeter --> ");
        EXPECT_EQ(statusGroups(status), std::vector<std::string>{"-17/-16/Unknown status;Error number = 6 "
                                                                 "Error description = clearMeter --> /0"});
        EXPECT_EQ(completions, 1);
        // Closed by the failed erase above and the first of these, not by the one kept open.
        EXPECT_EQ(std::ranges::count(fake->names(), "close_meter"), 2) << keep;
    }
}

// closeMeter returns without onComplete, released or not, unless it fails unexpectedly.
TEST_F(Requests, CloseReleasesThePortQuietly) {
    discover(eCorviaZenta);
    sim::injectFault("close_meter", 1, ME_TIME_OUT, false);
    EXPECT_NE(wrapper->closeMeter(rec), ME_SUCCESS);
    EXPECT_EQ(wrapper->closeMeter(rec), ME_SUCCESS);
    EXPECT_FALSE(sim::portOpen());
    EXPECT_EQ(completions, 0);

    auto fake = std::make_shared<FakeTransport>();
    fake->does("close_meter", [](FakeArgs&) { detail::raise(errc::internal, "port stuck"); });
    DllWrapper own = detail::wrapperOver(fake);
    own.setOnComplete([this] { ++completions; });
    rec.Error_code = -50;  // closeMeter closes whatever the record says
    EXPECT_EQ(unexpectedTrace([&] { own.closeMeter(rec); }), "51 doAction --> MeterClose --> ");
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(std::ranges::count(fake->names(), "close_meter"), 2);  // tried again by the handler
}

// Documents of another XML component, reached through the sixteen operations alone
// (here a document of ours behind that interface).
struct OtherComponentDoc : detail::XmlDocument {
    using S = const std::string&;
    explicit OtherComponentDoc(const XMLWrapper& content) : doc(content) {}
    XMLWrapper doc;
    std::string failing;  // an operation that fails, as that component reports it
    void call(const char* op) {
        if (failing == op) throw ComponentError(1004, std::string(op) + ": refused by the other component");
    }
    void AddElement(S n, S t) override { call("AddElement"), doc.AddElement(n, t); }
    std::int32_t GetChildCount() override { return call("GetChildCount"), doc.GetChildCount(); }
    void SetAttribute(S n, S v) override { call("SetAttribute"), doc.SetAttribute(n, v); }
    void AddChildElement(S n, S p, S t) override { call("AddChildElement"), doc.AddChildElement(n, p, t); }
    void MoveToRoot() override { call("MoveToRoot"), doc.MoveToRoot(); }
    void MoveToChild(S n) override { call("MoveToChild"), doc.MoveToChild(n); }
    std::string GetChildAttribute(S c, S a) override { return call("GetChildAttribute"), doc.GetChildAttribute(c, a); }
    std::string GetChildAttributeAt(std::int32_t i, S a) override {
        return call("GetChildAttributeAt"), doc.GetChildAttributeAt(i, a);
    }
    std::string GetChildValue(S n) override { return call("GetChildValue"), doc.GetChildValue(n); }
    std::string GetChildValueAt(std::int32_t i) override { return call("GetChildValueAt"), doc.GetChildValueAt(i); }
    std::string GetChildName(std::int32_t i) override { return call("GetChildName"), doc.GetChildName(i); }
    void InitDocument(std::int32_t k) override { call("InitDocument"), doc.InitDocument(k); }
    std::int32_t CountElements(S n) override { return call("CountElements"), doc.CountElements(n); }
    void SetChildAttribute(S n, S v) override { call("SetChildAttribute"), doc.SetChildAttribute(n, v); }
    void SelectElement(S n) override { call("SelectElement"), doc.SelectElement(n); }
    std::string GetRootName() override { return call("GetRootName"), doc.GetRootName(); }
};

// A request reads and writes another component's documents as it does ours, using nothing but
// the sixteen operations (the text operations of such a document raise); a failing operation
// is an unexpected error.
TEST_F(Requests, DocumentsOfAnotherComponentGetTheSameContent) {
    discover(eParvix);
    auto dev = std::make_shared<OtherComponentDoc>(device);
    auto log = std::make_shared<OtherComponentDoc>(newDoc(doc_kind::datalog));
    auto st = std::make_shared<OtherComponentDoc>(newDoc(doc_kind::status));
    XMLWrapper devDoc = detail::documentOver(dev), logDoc = detail::documentOver(log);
    XMLWrapper stDoc = detail::documentOver(st);
    EXPECT_THROW(logDoc.XML(), ComponentError);

    bool checked = false;
    XMLWrapper ours = newDoc(doc_kind::datalog), filter = newDoc(doc_kind::filter);
    ASSERT_EQ(wrapper->getReadings(rec, device, ours, filter, status, checked), ME_SUCCESS);
    ASSERT_EQ(wrapper->getReadings(rec, devDoc, logDoc, filter, stDoc, checked), ME_SUCCESS);
    EXPECT_EQ(log->doc.XML(), ours.XML());

    fresh();
    log->doc.InitDocument(doc_kind::datalog);
    log->failing = "SetAttribute";
    const std::string trace =
        unexpectedTrace([&] { wrapper->getReadings(rec, devDoc, logDoc, filter, stDoc, checked); });
    EXPECT_TRUE(trace.starts_with("1004 getReadings --> ")) << trace;
    ASSERT_EQ(statusGroups(st->doc).size(), 1u);
    EXPECT_TRUE(statusGroups(st->doc)[0].starts_with("-17/-16/Unknown status;Error number = 1004 "))
        << statusGroups(st->doc)[0];
    EXPECT_EQ(completions, 1);
}

}  // namespace
