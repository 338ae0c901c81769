// varnel.dll as an in-process COM server: the classes of the type library
// Varnel over the component, its class factories and its self-registration.
#include <olectl.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "com/com_support.h"
#include "com/dispatch_document.h"
#include "varnel/dll_wrapper.h"
#include "varnel/records.h"
#include "varnel/unique_checker.h"

// The generated header declares the methods over the records of varnel/records.h.
#include "varnel_com.h"

namespace varnel::detail::com {
namespace {

// The ProgID names the source handed to guardedCall together with the interface IID, and it is the
// ProgID kClasses gives the class.
constexpr const wchar_t* kWrapperProgId = L"Varnel.DllWrapper";
constexpr const wchar_t* kCheckerProgId = L"Varnel.UniqueChecker";

// Any true becomes VARIANT_TRUE, which is -1 with all bits set, not 1, as Automation clients
// expect of a boolean.
VARIANT_BOOL variantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

class WrapperObject;

// An enumerator of connection points or connections over the ones there were
// when it was made; each it holds, and each it hands out, carries a reference.
template <class IEnum, const IID* Iid, class Item>
class Enumerator final : public SingleInterface<IEnum, Iid> {
public:
    // The items are copied and each gets one reference of its own (on pUnk for a connection), so
    // the snapshot stays valid after points or sinks are released or unadvised. The destructor
    // gives those references back.
    Enumerator(const std::vector<Item>& items, std::size_t at) : items_(items), at_(at) {
        for (const Item& i : items_) unknown(i)->AddRef();
    }
    ~Enumerator() override {
        for (const Item& i : items_) unknown(i)->Release();
    }

    // out must not be null, and fetched may be null only when one item is asked for. Each item
    // handed out gets an AddRef for the caller to release. Example: 3 items, at_ 2, count 2 copies
    // one item, sets *fetched to 1 and returns S_FALSE.
    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count != 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && at_ < items_.size(); ++n, ++at_) {
            out[n] = items_[at_];
            unknown(out[n])->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // at_ never passes items_.size(), so left cannot wrap. Example: size 3, at_ 1, Skip(5)
        // leaves at_ at 3 and returns S_FALSE.
        const std::size_t left = items_.size() - at_;
        at_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    // Only the position rewinds. The snapshot is never refreshed, so items added later are still
    // unseen.
    STDMETHODIMP Reset() override {
        at_ = 0;
        return S_OK;
    }
    // The clone starts at this enumerator's current position and takes its own references.
    STDMETHODIMP Clone(IEnum** out) override { return make(out, items_, at_); }

    // A new enumerator in *out, or E_OUTOFMEMORY.
    static HRESULT make(IEnum** out, const std::vector<Item>& items, std::size_t at = 0) {
        // A failed new or vector copy leaves *out null.
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            *out = new Enumerator(items, at);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    // These overloads choose what is AddRef'd and released for each Item type: the point itself,
    // or a connection's pUnk.
    static IUnknown* unknown(IConnectionPoint* point) { return point; }
    static IUnknown* unknown(const CONNECTDATA& connection) { return connection.pUnk; }

    std::vector<Item> items_;
    // The next index to hand out, from 0 to items_.size().
    std::size_t at_;
};
using ConnectionPoints = Enumerator<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*>;
using Connections = Enumerator<IEnumConnections, &IID_IEnumConnections, CONNECTDATA>;

// The one connection point of a DllWrapper: the sinks of __DllWrapper, called
// through IDispatch in the order they were advised.
class EventPoint final : public SingleInterface<IConnectionPoint, &IID_IConnectionPoint> {
public:
    explicit EventPoint(IConnectionPointContainer* owner) : owner_(owner) {}
    ~EventPoint() override {
        // Each sink still advised holds the one reference its QueryInterface in Advise added.
        for (auto& s : sinks_) s.second->Release();
    }

    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = DIID___DllWrapper;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override {
        // *out is written before the check, so a detached point returns null with E_UNEXPECTED.
        // owner_ becomes null only through detach in ~WrapperObject.
        if (!out) return E_POINTER;
        *out = owner_;
        if (!owner_) return E_UNEXPECTED;
        owner_->AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        *cookie = 0;
        IDispatch* events = nullptr;
        // The event dispinterface is asked for first, and a sink that answers only IID_IDispatch
        // is accepted too. The reference QueryInterface adds is the one sinks_ keeps.
        if (FAILED(sink->QueryInterface(DIID___DllWrapper, reinterpret_cast<void**>(&events))) &&
            FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events))))
            return CONNECT_E_CANNOTCONNECT;
        try {
            // lastCookie_ is incremented before use, so the first cookie is 1 and 0 never names a
            // connection. When emplace_back throws, that cookie stays used and the reference is
            // given back.
            sinks_.emplace_back(++lastCookie_, events);
        } catch (...) {
            events->Release();
            return E_OUTOFMEMORY;
        }
        *cookie = lastCookie_;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override {
        auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
        // An unknown cookie, or one already unadvised, gives CONNECT_E_NOCONNECTION.
        if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
        IDispatch* events = it->second;
        // The entry is erased before Release, so sinks_ no longer lists the sink while its Release
        // runs.
        sinks_.erase(it);
        events->Release();
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections** out) override {
        try {
            std::vector<CONNECTDATA> connections;
            // The sink's IDispatch goes in as pUnk, and the enumerator adds its own reference to
            // each.
            for (const auto& [cookie, events] : sinks_) connections.push_back(CONNECTDATA{events, cookie});
            return Connections::make(out, connections);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    // Calls dispid on every sink; a sink's failure is its own matter.
    void raise(DISPID id, DISPPARAMS& params) {
        // A handler may unadvise while it runs: call the sinks present now, held.
        std::vector<IDispatch*> now;
        // A sink advised during this raise is not called until the next one. A sink unadvised by
        // an earlier handler is still called, because it is in now and held.
        for (auto& s : sinks_) {
            s.second->AddRef();
            now.push_back(s.second);
        }
        for (IDispatch* events : now) {
            // No result, exception info or argument error is requested, and the HRESULT is
            // dropped. Byref arguments let a sink write back through params.
            events->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            events->Release();
        }
    }

    // After this, GetConnectionPointContainer stops handing out the owner.
    void detach() { owner_ = nullptr; }

private:
    IConnectionPointContainer* owner_;  // not held: the owner holds this point
    // Cookie and sink pairs in advise order, which is the order raise calls them in.
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    DWORD lastCookie_ = 0;
};

// Varnel.DllWrapper: each request forwards to a varnel::DllWrapper with the
// client's documents called by name; the events go to the advised sinks.
class WrapperObject final : public DualObject<_DllWrapper, &IID__DllWrapper>, public IConnectionPointContainer {
public:
    // The lambdas capture this, and events_ is released once in the destructor.
    WrapperObject() : events_(new EventPoint(this)) {
        // Progress goes out as DISPID 1 with one VT_I2 | VT_BYREF argument pointing at the
        // wrapper's percent, so a value a sink stores there is what the wrapper sees after raise
        // returns.
        wrapper_.setOnProgress([this](std::int16_t& percent) {
            VARIANT arg;
            VariantInit(&arg);
            V_VT(&arg) = VT_I2 | VT_BYREF;
            V_I2REF(&arg) = &percent;
            DISPPARAMS params{&arg, nullptr, 1, 0};
            events_->raise(1, params);
        });
        wrapper_.setOnComplete([this] {
            // Completion goes out as DISPID 2 with no arguments.
            DISPPARAMS params{nullptr, nullptr, 0, 0};
            events_->raise(2, params);
        });
    }
    ~WrapperObject() override {
        // Detaching first means a client still holding the point gets E_UNEXPECTED from it rather
        // than a pointer to this destroyed object.
        events_->detach();
        events_->Release();
    }

    // One definition serves both IUnknown bases, so both interfaces share DualObject's reference
    // count and QueryInterface.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override { return DualObject::QueryInterface(riid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return addRef(); }
    STDMETHODIMP_(ULONG) Release() override { return release(); }

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** out) override {
        try {
            // {events_} becomes a one-element vector, and the enumerator takes its own reference
            // to the point.
            return ConnectionPoints::make(out, {events_});
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only the __DllWrapper dispinterface has a point. Any other IID, IID_IDispatch included,
        // gets CONNECT_E_NOCONNECTION.
        if (riid != DIID___DllWrapper) return CONNECT_E_NOCONNECTION;
        events_->AddRef();
        *out = events_;
        return S_OK;
    }

    STDMETHODIMP GetTrueString(BSTR* result) override { return text(result, wrapper_.GetTrueString()); }
    STDMETHODIMP GetFalseString(BSTR* result) override { return text(result, wrapper_.GetFalseString()); }

    STDMETHODIMP discoverDevice(METER_REC* rec, IDispatch** device, IDispatch** conn, IDispatch** status,
                                LONG* result) override {
        // The document pointers are passed in the listed order, so d[0] is device, d[1] is conn
        // and d[2] is status.
        return request(rec, result, {device, conn, status},
                       [&](std::vector<XMLWrapper>& d) { return wrapper_.discoverDevice(*rec, d[0], d[1], d[2]); });
    }
    STDMETHODIMP setDeviceSettings(METER_REC* rec, IDispatch** device, IDispatch** cfg, IDispatch** status,
                                   LONG* result) override {
        return request(rec, result, {device, cfg, status},
                       [&](std::vector<XMLWrapper>& d) { return wrapper_.setDeviceSettings(*rec, d[0], d[1], d[2]); });
    }
    STDMETHODIMP getDeviceSettings(METER_REC* rec, IDispatch** device, IDispatch** cfg, VARIANT_BOOL fetchAll,
                                   IDispatch** status, VARIANT_BOOL* checkMeter, LONG* result) override {
        // With a null rec, request returns E_POINTER before the body runs, and *checkMeter still
        // receives VARIANT_FALSE.
        return checking(checkMeter, [&](bool& check) {
            return request(rec, result, {device, cfg, status}, [&](std::vector<XMLWrapper>& d) {
                // Any nonzero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
                return wrapper_.getDeviceSettings(*rec, d[0], d[1], fetchAll != VARIANT_FALSE, d[2], check);
            });
        });
    }
    STDMETHODIMP getDeviceCaps(METER_REC* rec, IDispatch** device, IDispatch** caps, VARIANT_BOOL fetchAll,
                               IDispatch** status, VARIANT_BOOL* checkMeter, LONG* result) override {
        return checking(checkMeter, [&](bool& check) {
            return request(rec, result, {device, caps, status}, [&](std::vector<XMLWrapper>& d) {
                return wrapper_.getDeviceCaps(*rec, d[0], d[1], fetchAll != VARIANT_FALSE, d[2], check);
            });
        });
    }
    STDMETHODIMP getReadings(METER_REC* rec, IDispatch** device, IDispatch** datalog, IDispatch** filter,
                             IDispatch** status, VARIANT_BOOL* checkMeter, LONG* result) override {
        return checking(checkMeter, [&](bool& check) {
            return request(rec, result, {device, datalog, filter, status}, [&](std::vector<XMLWrapper>& d) {
                return wrapper_.getReadings(*rec, d[0], d[1], d[2], d[3], check);
            });
        });
    }
    STDMETHODIMP clearMeter(METER_REC* rec, IDispatch** device, IDispatch** status, LONG* result) override {
        return request(rec, result, {device, status},
                       [&](std::vector<XMLWrapper>& d) { return wrapper_.clearMeter(*rec, d[0], d[1]); });
    }
    STDMETHODIMP closeMeter(METER_REC* rec, LONG* result) override {
        // No documents are needed, so only rec and result are checked.
        return request(rec, result, {}, [&](std::vector<XMLWrapper>&) { return wrapper_.closeMeter(*rec); });
    }

private:
    void* extraInterface(REFIID riid) override {
        // The this pointer is cast to the second base, so the caller gets that interface's own
        // vtable.
        return riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this) : nullptr;
    }

    static HRESULT text(BSTR* result, const std::string& value) {
        // A null BSTR from toBstr is reported as E_OUTOFMEMORY.
        if (!result) return E_POINTER;
        *result = toBstr(value);
        return *result ? S_OK : E_OUTOFMEMORY;
    }

    // Runs one request over the client's documents. A missing record or result
    // pointer is E_POINTER; a document pointer that is missing or holds null is
    // a document whose every operation fails, so the request reports it as an
    // unexpected error like any other failing document.
    template <class F>
    HRESULT request(METER_REC* rec, LONG* result, std::initializer_list<IDispatch**> objects, F&& body) {
        if (!rec || !result) return E_POINTER;
        *result = 0;
        return guardedCall(kWrapperProgId, IID__DllWrapper, [&] {
            std::vector<XMLWrapper> documents;
            documents.reserve(objects.size());
            for (IDispatch** o : objects) documents.push_back(dispatchDocument(o ? *o : nullptr));
            *result = body(documents);
            return S_OK;
        });
    }

    // Hands blnCheckMeter back as a VARIANT_BOOL; also when the request fails.
    template <class F>
    static HRESULT checking(VARIANT_BOOL* checkMeter, F&& call) {
        if (!checkMeter) return E_POINTER;
        // check starts false, so a call that returns before the body sets it hands back
        // VARIANT_FALSE.
        bool check = false;
        const HRESULT hr = call(check);
        *checkMeter = variantBool(check);
        return hr;
    }

    DllWrapper wrapper_;
    // Holds one reference to the point, released in the destructor after detach.
    EventPoint* events_;
};

// Varnel.UniqueChecker.
class CheckerObject final : public DualObject<_UniqueChecker, &IID__UniqueChecker> {
public:
    STDMETHODIMP AddValue(BSTR* value, VARIANT_BOOL* added) override {
        // *added is preset false, so a failure inside the guarded call still returns false.
        if (!value || !added) return E_POINTER;
        *added = VARIANT_FALSE;
        return guardedCall(kCheckerProgId, IID__UniqueChecker, [&] {
            *added = variantBool(checker_.AddValue(toUtf8(*value)));
            return S_OK;
        });
    }
    STDMETHODIMP Clear() override {
        // Clear needs no checks and always reports S_OK.
        checker_.Clear();
        return S_OK;
    }

private:
    UniqueChecker checker_;
};

// The classes without members.
class EnumsObject final : public DualObject<_Enums, &IID__Enums> {};
class MeterRecordObject final : public DualObject<_clsMeterRecord, &IID__clsMeterRecord> {};

// Each creatable class gets its CLSID, class name, ProgID and factory. Enums and clsMeterRecord
// have no ProgID.
constexpr ClassEntry kClasses[] = {
    {&CLSID_DllWrapper, L"DllWrapper", kWrapperProgId, factoryFor<WrapperObject>},
    {&CLSID_UniqueChecker, L"UniqueChecker", kCheckerProgId, factoryFor<CheckerObject>},
    {&CLSID_Enums, L"Enums", nullptr, factoryFor<EnumsObject>},
    {&CLSID_clsMeterRecord, L"clsMeterRecord", nullptr, factoryFor<MeterRecordObject>},
};

}  // namespace

const Server& thisServer() {
    // A function-local static is built on the first call, once, even when threads race.
    static const Server server{kClasses, &LIBID_Varnel};
    return server;
}

}  // namespace varnel::detail::com
