// The capabilities request: which settings the connected meter has, whether
// each can be changed and within which limits, and which kinds of records it
// keeps. Either everything its type offers or the names a client lists.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "errors/err_propagator.h"
#include "errors/error_description.h"
#include "requests/discovery.h"
#include "requests/document_values.h"
#include "requests/item_catalogue.h"
#include "requests/option_tables.h"
#include "requests/option_writers.h"
#include "requests/request_frame.h"
#include "requests/settings_requests.h"
#include "settings/schedule_group.h"
#include "util/helpers.h"

namespace varnel::detail {

namespace {

// Read by setLimits, which writes Min and Max only when min is set; a row with no min gets neither
// attribute, whatever max holds.
struct Limits {
    const char* min = nullptr;  // null: no limits
    const char* max = nullptr;  // null with a min: the meter type's glucose ceiling
};

// One child element of a record kind, such as a nutrient of Food. A morvexOnly part is skipped
// unless the stored type is eMorvex, so Food on type 2 shows only Carbs.
struct Part {
    const char* name = nullptr;  // null: unused
    Limits limits;
    bool morvexOnly = false;
};

// One record kind: the meter types that keep it, its own limits, up to four child parts and
// whether a full description includes it. Unused trailing parts stay value-initialised with a null
// name and are skipped.
struct RecordRow {
    const char* name;
    TypeSet types;
    Limits limits;
    std::array<Part, 4> parts{};
    bool described = true;  // false: accepted in a listing, never described
};

// The record kinds, in the order they are described.
constexpr RecordRow kRecords[] = {
    {"Gluc", kAllTypes, {"0", nullptr}},
    {"Strip", types({1, 2, 5}), {}},
    {"OralMed", types({7}), {"0", "5.0"}},
    {"Ins", types({2, 7}), {"0", "250.0"}},
    {"MBolus", types({2, 7}), {"0", "60.0"}},
    {"MTDD", types({7}), {"0", "100.0"}},
    {"Food",
     types({2, 7}),
     {},
     {{{"Carbs", {"0", "250"}},
       {"SFat", {"0", "250"}, true},
       {"Cals", {"0", "2500"}, true},
       {"Protein", {"0", "250"}, true}}}},
    {"Alcohol", types({7}), {}},
    {"MicroAlbumin", types({7}), {"0", "1000"}},
    {"HbA1c", types({7}), {"4.0", "15.0"}},
    {"Ketones", types({7}), {"0", "4"}},
    {"HtWt", types({7}), {}, {{{"Ht", {"0", "255.0"}}, {"Wt", {"0", "600.0"}}}}},
    {"BP", types({7}), {}, {{{"Syst", {"80", "200"}}, {"Diast", {"40", "150"}}}}},
    {"Choles",
     types({7}),
     {},
     {{{"LDL", {"0", "501"}}, {"HDL", {"0", "501"}}, {"Total", {"0", "1001"}}, {"Trig", {"0", "3001"}}}}},
    {"Visit", types({7}), {}, {}, false},
    {"HNotes", types({7}), {}, {}, false},
    {"Exercise", types({7}), {}, {}, false},
};

// Sizes Wanted's record flags, so a flag's index is the same as its row's index in kRecords.
constexpr std::size_t kRecordCount = std::size(kRecords);

// The medication lists of type 7: fixed names, custom names, favourites.
struct MedicationCaps {
    // Written verbatim as the Max attributes of the Pre, Custom and Favorite children that
    // medication() adds.
    const char* preMax;
    const char* customMax;
    const char* favoriteMax;
};
constexpr MedicationCaps kInsulinCaps{"10", "11", "3"};
constexpr MedicationCaps kPillCaps{"5", "10", "5"};
// The StrLen attribute of the Custom child, shared by the insulin and pill lists.
constexpr const char* kCustomNameLength = "8";

// What one request describes.
struct Wanted {
    // One flag per catalogue row and per record kind, indexed in the same order as kItemCatalogue
    // and kRecords.
    std::array<bool, kCatalogueSize> settings{};
    std::array<bool, kRecordCount> records{};
    // Each flagged row adds one, and ItemProgress is built from this total before any element is
    // written.
    std::int32_t count = 0;  // sets the progress step
    bool failure = false;    // a listed name was refused
    // CapsWriter::option also sets this after each successful read, so a full description that
    // reads an option counts as accepted.
    bool accepted = false;   // something was accepted or described
    // Refused names, each as "X is not supported;", in listing order; the text is repeated in
    // every later report of the request.
    std::string strError;
};

// Flags each row the type describes. For type 2 the records are Gluc, Strip, Ins, MBolus and Food,
// so five records add to count.
Wanted fullDescription(std::int16_t meterType) {
    Wanted w;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) w.settings[i] = has(kItemCatalogue[i].described, meterType);
    // The described check keeps Visit, HNotes and Exercise out of every full description, even on
    // type 7.
    for (std::size_t i = 0; i < kRecordCount; ++i)
        w.records[i] = kRecords[i].described && has(kRecords[i].types, meterType);
    for (bool b : w.settings) w.count += b;
    for (bool b : w.records) w.count += b;
    return w;
}

// Walks the children of the current element, flagging the names the type
// has and noting the others.
template <class Row, std::size_t N, class Accepts>
void walkListing(XMLWrapper& caps, const Row (&rows)[N], std::array<bool, N>& flags, Wanted& w, Accepts accepts) {
    // Each child of the current element is checked against the rows in order, and the search stops
    // at the first row that accepts its name.
    for (std::int32_t i = 0, n = caps.GetChildCount(); i < n; ++i) {
        const std::string name = caps.GetChildName(i);
        bool found = false;
        for (std::size_t r = 0; r < N && !found; ++r) {
            if (accepts(rows[r], name)) {
                // A name listed twice flags the same row again but adds to count each time.
                flags[r] = found = true;
                w.accepted = true;
                ++w.count;
            }
        }
        // An unknown name does not end the walk; later names are still matched.
        if (!found) {
            w.failure = true;
            w.strError += name + " is not supported;";
        }
    }
}

// Reads the names a client lists; the description of what makes the listing unusable, if anything.
std::optional<std::string> readListing(XMLWrapper& caps, std::int16_t meterType, Wanted& w) {
    // Every rejection starts with the invalid-object description.
    const std::string invalid = ErrorDescription(ME_INVALID_XMLWRAPPOBJ);
    caps.MoveToRoot();
    if (caps.GetRootName() != "DeviceCaps") return invalid + " ;";
    // Exactly one Settings node and one Records node are required; zero or two give the same
    // missing-node text.
    if (caps.CountElements("Settings") != 1) return invalid + " ;Settings node missing in Device capabilities";
    caps.MoveToChild("Settings");
    // A setting is accepted if the type reads it and some type describes it. DevInit, described on
    // none, is always refused, while GlucCalib listed on type 7 is accepted even though a full
    // description leaves it out.
    walkListing(caps, kItemCatalogue, w.settings, w, [&](const CatalogueItem& item, const std::string& name) {
        return item.described != 0 && has(item.read, meterType) && namesItem(item, name);
    });
    caps.MoveToRoot();
    if (caps.CountElements("Records") != 1) return invalid + " ;Records node missing in Device capabilities";
    caps.MoveToChild("Records");
    // Only the types are checked here, so Visit listed on type 7 is accepted, but records() never
    // writes it.
    walkListing(caps, kRecords, w.records, w, [&](const RecordRow& row, const std::string& name) {
        return has(row.types, meterType) && name == row.name;
    });
    // One accepted name is enough to go on. Refused names are reported at the end as partial
    // success.
    if (w.accepted) return std::nullopt;
    // The refused names stay in the report, so the client can tell what it asked for wrongly.
    std::string description = ErrorDescription(ME_FAIL) + "; " + invalid;
    if (!w.strError.empty()) description += ";" + w.strError;
    return description;
}

// With child set, the attributes go on the last child added; otherwise they go on the current
// element. A null max takes glucoseCeiling, so Gluc runs from 0 to the type's ceiling.
void setLimits(XMLWrapper& doc, const Limits& limits, std::int16_t meterType, bool child) {
    if (!limits.min) return;
    const std::string max = limits.max ? limits.max : glucoseCeiling(meterType);
    if (child) {
        doc.SetChildAttribute("Min", limits.min);
        doc.SetChildAttribute("Max", max);
    } else {
        doc.SetAttribute("Min", limits.min);
        doc.SetAttribute("Max", max);
    }
}

// Builds the description into the capabilities document, element by element.
class CapsWriter {
public:
    // copy_ is a value member initialised from the session's stored record. Option reads fill this
    // copy, and type_ is taken from it once.
    CapsWriter(Request& req, XMLWrapper& caps, MeterModel* meter, Wanted& wanted)
        : req_(req),
          session_(req.session),
          caps_(caps),
          meter_(meter),
          wanted_(wanted),
          copy_(session_.storedRecord()),
          type_(copy_.M_Type),
          progress_(wanted.count) {}

    // Describes the wanted settings: 0, or the code of the read that failed (reported).
    // The device description; a failed firmware read is reported like any failed read.
    std::int16_t device() {
        if (const IdentityFailure f = writeDeviceDescription(caps_, session_)) return readFailed(f.code, f.context);
        return 0;
    }

    // Walks the catalogue in order and stops at the first failed read; the caller returns that
    // code, and no later item is described.
    std::int16_t settings() {
        caps_.MoveToRoot();
        caps_.MoveToChild("Settings");
        for (std::size_t i = 0; i < kCatalogueSize; ++i) {
            if (!wanted_.settings[i]) continue;
            if (std::int16_t c = setting(kItemCatalogue[i])) return c;
        }
        return 0;
    }

    // Needs no meter: the caller runs it even when the session has none, using only the static
    // table and type_.
    void records() {
        caps_.MoveToRoot();
        caps_.MoveToChild("Records");
        for (std::size_t i = 0; i < kRecordCount; ++i) {
            const RecordRow& row = kRecords[i];
            // A listing may flag an undescribed kind; it is dropped here without a progress step.
            if (!wanted_.records[i] || !row.described) continue;
            caps_.AddElement(row.name);
            setLimits(caps_, row.limits, type_, false);
            for (const Part& part : row.parts) {
                if (!part.name || (part.morvexOnly && type_ != eMorvex)) continue;
                caps_.AddChildElement(part.name);
                setLimits(caps_, part.limits, type_, true);
            }
            advance();
        }
    }

private:
    // Clock, option and schedule advance on their own and may fail. The other kinds fall through
    // to the single advance below.
    std::int16_t setting(const CatalogueItem& item) {
        switch (item.kind) {
        case ItemKind::clock:
            return clock();
        case ItemKind::option:
            return option(item.option);
        case ItemKind::schedule:
            return schedule();
        case ItemKind::insulins:
            medication("Insulins", kInsulinCaps);
            break;
        case ItemKind::pills:
            medication("Pills", kPillCaps);
            break;
        case ItemKind::targets:
            targets();
            break;
        case ItemKind::glucRange:
        case ItemKind::glucErrRange:
        case ItemKind::glucCalib:
            writeRangeItem(caps_, session_, item.kind, type_);
            break;
        case ItemKind::devInit:
            // No path flags this row: its described set is empty, so it gets no element and no
            // progress step.
            return 0;  // never described
        }
        advance();
        return 0;
    }

    // The report joins the ME_FAIL description, the refused names, the failing code's description
    // and the context text.
    std::int16_t readFailed(std::int16_t c, const std::string& text) {
        req_.report(ME_FAIL, c, ErrorDescription(ME_FAIL) + ";" + wanted_.strError + ";" + ErrorDescription(c) + text);
        return c;
    }

    std::int16_t clock() {
        // With no meter or no clock group, the item is skipped without an element or a progress
        // step.
        if (!meter_) return 0;
        std::shared_ptr<ISetupGroup> group = meter_->Settings().Item(eGroupClock);
        if (!group) return 0;
        group->initialise(session_.meterFns());
        if (std::int16_t c = group->readFromMeter()) return readFailed(c, " ; Clock setting failed");
        caps_.AddElement("Clock");
        caps_.SetAttribute("Mode", "1");
        std::int32_t first = 0, last = 0;
        // The type's earliest and latest dates, as serial day numbers, become the Min and Max
        // children.
        getMinMaxDates(session_.LastMeterType(), first, last);
        for (auto [name, day] : {std::pair{"Min", first}, std::pair{"Max", last}}) {
            const DateTime date = DateTime::fromSerial(day);
            caps_.AddChildElement(name);
            for (const auto& [attribute, value] : dateAttributes(date, false))
                caps_.SetChildAttribute(attribute, value);
        }
        advance();
        return 0;
    }

    std::int16_t option(MeterOptions_Enum option) {
        // An option the meter marks unavailable is skipped, with no element and no progress step.
        if (copy_.Setting.Availability[option] == 0) return 0;
        // A failed read ends the settings pass through readFailed; the context skips the writer
        // name's first three characters.
        if (std::int16_t c = session_.transport().vb_Read_Meter_Option(copy_, option)) {
            // An option is named as its writer is, without "Set".
            return readFailed(c, std::string(" ; ") + (optionWriterName(option) + 3) + " setting failed");
        }
        wanted_.accepted = true;
        const char* element = optionElement(option);
        if (element) {
            const SETTINGS_REC& s = copy_.Setting;
            caps_.AddElement(element);
            if (const char* mode = modeText(s.Availability[option])) caps_.SetAttribute("Mode", mode);
            // The communication rate has fixed limits: 3 to 3 on eCVTolvoMeter, otherwise 0 to 3.
            if (option == eCommunicationRate) {
                caps_.SetAttribute("Min", type_ == eCVTolvoMeter ? "3" : "0");
                caps_.SetAttribute("Max", "3");
            } else {
                caps_.SetAttribute("Min", std::to_string(s.nValue_min[option]));
                caps_.SetAttribute("Max", std::to_string(s.nValue_max[option]));
            }
            if (option == eLanguage) languages();
        }
        advance();
        return 0;
    }

    // The element of an option; event averaging has one only on the types that show it.
    const char* optionElement(MeterOptions_Enum option) const {
        const std::int16_t last = session_.LastMeterType();
        // This check uses LastMeterType, not type_, as does the row lookup below.
        if (option == eEvevtAveraging && last != eCVPellis && last != eDunmark && last != eMorvex) return nullptr;
        return optionElementRow(option, last).element;
    }

    void languages() {
        caps_.AddChildElement("ValidLang");
        // The stored count is clamped, so at most 20 entries are read and a negative count reads
        // none.
        const std::int32_t n = std::clamp<std::int32_t>(copy_.langMap.numLanguages, 0, 20);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int16_t code = copy_.langMap.languages[i];
            // Each Lang goes under ValidLang with its code as text; Txt is added only when
            // languageWord knows the code.
            caps_.AddChildElement("Lang", "ValidLang", std::to_string(code));
            if (const char* word = languageWord(code)) caps_.SetChildAttribute("Txt", word);
        }
    }

    std::int16_t schedule() {
        auto group =
            meter_ ? std::dynamic_pointer_cast<Group_Schedule>(meter_->Settings().Item(eGroupSchedule)) : nullptr;
        if (!group) return 0;
        group->initialise(session_.meterFns());
        if (std::int16_t c = group->readFromMeter()) return readFailed(c, "Schedule setting failed");
        caps_.AddElement("Schedule");
        // Any non-zero ScheduleType is shown as custom.
        caps_.SetAttribute("Custom", group->ScheduleType != 0 ? "true" : "false");
        caps_.SetAttribute("Mode", "1");
        advance();
        return 0;
    }

    void medication(const char* element, const MedicationCaps& m) {
        caps_.AddElement(element);
        caps_.AddChildElement("Pre");
        caps_.SetChildAttribute("Mode", "0");
        caps_.SetChildAttribute("Max", m.preMax);
        caps_.AddChildElement("Custom");
        caps_.SetChildAttribute("Max", m.customMax);
        caps_.SetChildAttribute("Mode", "1");
        caps_.SetChildAttribute("StrLen", kCustomNameLength);
        caps_.AddChildElement("Favorite");
        caps_.SetChildAttribute("Max", m.favoriteMax);
        caps_.SetChildAttribute("Mode", "1");
    }

    void targets() {
        caps_.AddElement("Targets");
        caps_.SetAttribute("Mode", "1");
        caps_.SetAttribute("Unit", "0");
        caps_.SetAttribute("UTxt", "mg/dL");
        for (const TargetElement& target : kTargetElements) {
            caps_.AddChildElement(target.element);
            // A target whose max is null takes the type's glucose ceiling.
            setLimits(caps_, {target.min, target.max}, type_, true);
        }
    }

    void advance() { progress_.advance(req_.owner); }

    Request& req_;
    MeterDll& session_;
    XMLWrapper& caps_;
    MeterModel* meter_;
    Wanted& wanted_;
    METER_REC copy_;
    std::int16_t type_;
    ItemProgress progress_;
};

}  // namespace

// Order: read the port, init the meter, read the identity, choose what to describe, write it, then
// check the meter and the identity again. The outcome is success, partial success or failure.
std::int32_t getDeviceCaps(RequestContext& owner, METER_REC& udtMeterRec, XMLWrapper& deviceInfo,
                           XMLWrapper& deviceCaps, bool blnFetchAllInfo, XMLWrapper& status, bool& blnCheckMeter) {
    Request req(owner, "getDeviceCaps", udtMeterRec, &status);
    return req.run([&]() -> std::int32_t {
        MeterDll& session = req.session;
        req.ensureSession();
        if (!req.readPort(deviceInfo)) return req.complete(ME_BAD_PARAMETER);
        // Set as soon as the port reads, before the identity is known.
        blnCheckMeter = true;
        session.initMeter(udtMeterRec);

        std::shared_ptr<MeterModel> meter;
        // Exits between the identity read and the meter check close the request and release the
        // meter before completing.
        const auto closing = [&](std::int32_t result) {
            req.close();
            meter.reset();
            return req.complete(result);
        };
        if (!req.readIdentity(deviceInfo)) return closing(ME_BAD_PARAMETER);

        meter = session.Meter();
        const std::int16_t meterType = session.storedRecord().M_Type;
        Wanted wanted;
        if (blnFetchAllInfo) {
            wanted = fullDescription(meterType);
        } else if (std::optional<std::string> invalid = readListing(deviceCaps, meterType, wanted)) {
            req.report(ME_FAIL, ME_INVALID_XMLWRAPPOBJ, *invalid);
            return closing(ME_FAIL);
        }

        CapsWriter writer(req, deviceCaps, meter.get(), wanted);
        // Without a meter, device and settings are skipped, and records are written into
        // deviceCaps without re-initialising it.
        if (meter) {
            SetContinueFlag(true);
            status.InitDocument(doc_kind::status);
            // The listing has already been read into wanted, so re-initialising the document loses
            // nothing the writer needs.
            deviceCaps.InitDocument(doc_kind::device_caps);
            if (std::int16_t c = writer.device()) return closing(c);
            if (std::int16_t c = writer.settings()) return closing(c);
        }
        writer.records();

        // A non-zero check result is returned as it stands, without complete.
        if (std::int32_t c = req.checkMeter()) return c;
        SetContinueFlag(true);
        if (req.compareIdentity() != 0) return req.complete(ME_FAIL);

        meter.reset();
        // failure is only ever set by a listing, so a full description always ends in success once
        // it gets here.
        if (wanted.failure && wanted.accepted) {
            req.report(ME_PARTIALSUCCESS, ME_PARTIALSUCCESS,
                       ErrorDescription(ME_PARTIALSUCCESS) + ";" + wanted.strError);
            return req.complete(ME_PARTIALSUCCESS);
        }
        if (wanted.failure) {
            req.fail(ME_FAIL, ";" + wanted.strError);
            return req.complete(ME_FAIL);
        }
        req.report(ME_SUCCESS, ME_SUCCESS, ErrorDescription(ME_SUCCESS));
        return req.complete(ME_SUCCESS);
    });
}

}  // namespace varnel::detail
