// The device settings request: reads the meter's settings into the device
// configuration document, every item the meter type offers or the ones the
// client lists under "Settings".
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "errors/err_propagator.h"
#include "errors/error_description.h"
#include "requests/discovery.h"
#include "requests/document_values.h"
#include "requests/item_catalogue.h"
#include "requests/option_elements.h"
#include "requests/option_tables.h"
#include "requests/request_frame.h"
#include "requests/settings_requests.h"
#include "settings/clock_group.h"
#include "settings/medication_groups.h"
#include "settings/schedule_group.h"
#include "settings/targets_group.h"
#include "util/helpers.h"

namespace varnel::detail {

namespace {

// How one medication table appears in the document.
template <class G>
struct MedicationItem {
    // The settings group number handed to readGroup.
    std::int32_t group;
    const char* element;
    const char* child;
    std::int32_t fixedCount;  // positions shown under "Pre"; the rest go under "Custom"
    // Max attribute text of the Custom element; favouriteMax is the same for Favorite.
    const char* customMax;
    const char* favouriteMax;
    // Context appended to the message when reading the group fails.
    const char* failure;
    // The member pointers let one writeMedications template serve both groups. name takes a
    // 1-based position. favourite takes a 1-based favourite index and gives a position. changeable
    // is non-const.
    std::string (G::*name)(std::int32_t) const;
    std::int16_t (G::*favourite)(std::int32_t) const;
    std::int32_t (G::*favouriteCount)() const;
    bool (G::*changeable)(std::int32_t);
};

// Insulins: positions 1 to 10 go under Pre and any later ones under Custom with Max "11"; Favorite
// carries Max "3".
constexpr MedicationItem<Group_Insulins> kInsulinItem{eGroupInsulins,
                                                      "Insulins",
                                                      "Insulin",
                                                      10,
                                                      "11",
                                                      "3",
                                                      " ; Insulins setting failed",
                                                      &Group_Insulins::InsulinName,
                                                      &Group_Insulins::FavInsulin,
                                                      &Group_Insulins::FavInsulinCount,
                                                      &Group_Insulins::isInsulinChangeable};

// Pills: positions 1 to 5 go under Pre and any later ones under Custom with Max "10"; Favorite
// carries Max "5".
constexpr MedicationItem<Group_OralMeds> kPillItem{eGroupOralMeds,
                                                   "Pills",
                                                   "Pill",
                                                   5,
                                                   "10",
                                                   "5",
                                                   " ; OralMeds setting failed",
                                                   &Group_OralMeds::OralMedName,
                                                   &Group_OralMeds::FavOralMed,
                                                   &Group_OralMeds::FavOralMedsCount,
                                                   &Group_OralMeds::isOralMedChangeable};

// Day, month ("00") and year of a date as child attributes of the last added child.
void setDateAttributes(XMLWrapper& doc, const DateTime& date) {
    for (const auto& [attribute, value] : dateAttributes(date, false)) doc.SetChildAttribute(attribute, value);
}

// The document has exactly one "Settings" element below its document element.
bool hasOneSettings(XMLWrapper& doc) {
    // Any exception while navigating counts as missing, so this check never throws.
    try {
        doc.MoveToRoot();
        // Both zero and two or more Settings elements count as missing.
        return doc.CountElements("Settings") == 1;
    } catch (...) {
        return false;
    }
}

// One getDeviceSettings request. Each step gives back the request's result
// when it ends the request, nothing when the request goes on.
class SettingsRequest {
public:
    using Exit = std::optional<std::int32_t>;

    // options_ takes references to record_ and message_, which are declared before it and so
    // already built; keep that declaration order.
    SettingsRequest(Request& req, XMLWrapper& deviceInfo, XMLWrapper& cfg, XMLWrapper& status, bool fetchAll)
        : req_(req),
          deviceInfo_(deviceInfo),
          cfg_(cfg),
          status_(status),
          fetchAll_(fetchAll),
          options_(req.session, record_, message_) {}

    std::int32_t run(bool& blnCheckMeter);
    // The report of a run-time error met while the document has no single "Settings": the result, or nothing.
    Exit settingsMissing();

private:
    // Every exit drops the meter model before raising completion.
    std::int32_t end(std::int32_t result) {
        meter_.reset();
        return req_.complete(result);
    }
    std::int32_t closeAndEnd(std::int32_t result) {
        req_.close();
        return end(result);
    }
    // A failed meter read: the message takes the failure, which is reported; the meter is closed.
    std::int32_t readFailed(std::int16_t code, const char* text);
    // The group after a fresh read; null when the model has none or the read failed (then exit is set).
    ISetupGroup* readGroup(std::int32_t number, const char* failure, Exit& exit);
    void advance();

    Exit chooseItems();
    Exit writeItem(const CatalogueItem& item);
    Exit writeClock();
    Exit writeDevInit();
    template <class G>
    Exit writeMedications(const MedicationItem<G>& item);
    Exit writeSchedule();
    Exit writeTargets();
    std::int32_t finish();

    Request& req_;
    XMLWrapper& deviceInfo_;
    XMLWrapper& cfg_;
    XMLWrapper& status_;
    const bool fetchAll_;
    // A copy of the session's stored record, taken in run; option values and the target unit are
    // read into it.
    METER_REC record_{};
    std::shared_ptr<MeterModel> meter_;
    // Indexed like kItemCatalogue.
    std::array<bool, kCatalogueSize> wanted_{};
    std::int32_t listed_ = 0;  // children of the client's "Settings"
    ItemProgress progress_;
    std::string message_;
    // unsupported_ marks a listed name that is unknown or not readable for this type; read_ marks
    // that something came from the meter. Together they choose the final status in finish.
    bool unsupported_ = false;
    bool read_ = false;
    OptionElements options_;
};

std::int32_t SettingsRequest::readFailed(std::int16_t code, const char* text) {
    // The message grows as ME_FAIL's text, then what was gathered so far (for example the
    // unsupported names), then the meter code's text and the group's context.
    message_ = ErrorDescription(ME_FAIL) + ";" + message_ + ";" + ErrorDescription(code) + text;
    req_.report(ME_FAIL, code, message_);
    // The request returns the meter's code, not ME_FAIL.
    return closeAndEnd(code);
}

ISetupGroup* SettingsRequest::readGroup(std::int32_t number, const char* failure, Exit& exit) {
    std::shared_ptr<ISetupGroup> group = meter_->Settings().Item(number);
    // A model without this group gives null with exit still empty, so the caller goes on and the
    // item is skipped without advancing progress.
    if (!group) return nullptr;
    group->initialise(req_.session.meterFns());
    // The group is bound to the session's meter functions before it is read.
    if (const std::int16_t c = group->readFromMeter()) {
        exit = readFailed(c, failure);
        return nullptr;
    }
    read_ = true;
    return group.get();
}

void SettingsRequest::advance() { progress_.advance(req_.owner); }

SettingsRequest::Exit SettingsRequest::chooseItems() {
    const std::int16_t type = record_.M_Type;
    std::int32_t count = 0;
    if (fetchAll_) {
        for (std::size_t i = 0; i < kCatalogueSize; ++i) {
            // The bool is added as 0 or 1, so count ends as the number of readable items.
            wanted_[i] = has(kItemCatalogue[i].read, type);
            count += wanted_[i];
        }
    } else {
        cfg_.MoveToRoot();
        // A run-time error from this point on is answered by settingsMissing when the document has
        // no single Settings.
        if (cfg_.GetRootName() != "DeviceSettings") {
            req_.report(ME_FAIL, ME_INVALID_XMLWRAPPOBJ, ErrorDescription(ME_INVALID_XMLWRAPPOBJ) + " ;");
            return closeAndEnd(ME_FAIL);
        }
        cfg_.MoveToChild("Settings");
        listed_ = cfg_.GetChildCount();
        if (listed_ == 0) {
            req_.report(ME_FAIL, ME_INVALID_XMLWRAPPOBJ, ErrorDescription(ME_INVALID_XMLWRAPPOBJ));
            return closeAndEnd(ME_FAIL);
        }
        // Names are taken by child index. An unknown or unreadable name only marks unsupported_
        // and extends message_, and the request goes on. A name listed twice adds two to count but
        // its item is written once.
        for (std::int32_t i = 0; i < listed_; ++i) {
            const std::string name = cfg_.GetChildName(i);
            const std::optional<std::size_t> item = catalogueIndex(name);
            if (item && has(kItemCatalogue[*item].read, type)) {
                wanted_[*item] = true;
                ++count;
            } else {
                unsupported_ = true;
                message_ += name + " is not supported;";
            }
        }
    }
    // For example, four wanted items give 25 per item.
    progress_ = ItemProgress(count);
    return std::nullopt;
}

SettingsRequest::Exit SettingsRequest::writeClock() {
    Exit exit;
    auto* clock = static_cast<Group_Clock*>(readGroup(eGroupClock, " ; Clock setting failed", exit));
    if (!clock) return exit;
    DateTime now;
    if (const std::int16_t c = clock->readClockTime(now)) return readFailed(c, " ; Clock setting failed");
    cfg_.AddElement("Clock");
    cfg_.SetAttribute("Mode", "1");
    // Progress moves once the Clock element exists, before its Val, Min and Max children.
    advance();

    std::int32_t minDate = 0;
    std::int32_t maxDate = 0;
    // The limits come as serial date numbers for the last meter type and are turned into dates for
    // Min and Max.
    getMinMaxDates(req_.session.LastMeterType(), minDate, maxDate);
    cfg_.AddChildElement("Val");
    for (const auto& [attribute, value] : dateAttributes(now, true)) cfg_.SetChildAttribute(attribute, value);
    cfg_.AddChildElement("Min");
    setDateAttributes(cfg_, DateTime::fromSerial(minDate));
    cfg_.AddChildElement("Max");
    setDateAttributes(cfg_, DateTime::fromSerial(maxDate));

    // A client asking only for the clock gets it without the identity check.
    const bool clockOnly = !fetchAll_ && listed_ == 1;
    // Reaching here with a single listed child means that child was Clock, so the request ends
    // without checkMeter, compareIdentity or closing the meter.
    if (clockOnly) {
        req_.report(ME_SUCCESS, ME_SUCCESS, ErrorDescription(ME_SUCCESS));
        return end(ME_SUCCESS);
    }
    return std::nullopt;
}

SettingsRequest::Exit SettingsRequest::writeDevInit() {
    std::int16_t value = 0;
    // A flag that could not be read is not "No".
    if (const std::int16_t c = req_.session.readDevInitialised(value))
        return readFailed(c, " ; DevInit setting failed");
    cfg_.AddElement("DevInit", std::to_string(value));
    cfg_.SetAttribute("Mode", "1");
    // Any nonzero value reads "Yes".
    cfg_.SetAttribute("Txt", value == 0 ? "No" : "Yes");
    cfg_.SetAttribute("Min", "0");
    cfg_.SetAttribute("Max", "1");
    advance();
    return std::nullopt;
}

template <class G>
SettingsRequest::Exit SettingsRequest::writeMedications(const MedicationItem<G>& item) {
    Exit exit;
    auto* group = static_cast<G*>(readGroup(item.group, item.failure, exit));
    if (!group) return exit;

    cfg_.AddElement(item.element);
    cfg_.AddChildElement("Pre");
    cfg_.SetChildAttribute("Mode", "0");
    // Positions are 1-based. The Custom element is added once, just before position fixedCount +
    // 1, so a group with no more than fixedCount names has no Custom element.
    for (std::int32_t p = 1; p <= group->Count(); ++p) {
        if (p == item.fixedCount + 1) {
            cfg_.AddChildElement("Custom");
            cfg_.SetChildAttribute("Max", item.customMax);
            cfg_.SetChildAttribute("Mode", "1");
        }
        cfg_.AddChildElement(item.child, p <= item.fixedCount ? "Pre" : "Custom", std::to_string(p));
        // Names the meter will not let anyone rename are the ones in use.
        cfg_.SetChildAttribute("InUse", (group->*item.changeable)(p) ? "false" : "true");
        cfg_.SetChildAttribute("Txt", (group->*item.name)(p));
    }
    cfg_.AddChildElement("Favorite");
    cfg_.SetChildAttribute("Max", item.favouriteMax);
    cfg_.SetChildAttribute("Mode", "1");
    for (std::int32_t j = 1; j <= (group->*item.favouriteCount)(); ++j) {
        const std::int16_t position = (group->*item.favourite)(j);
        // A position of zero or less is an empty favourite slot and is left out.
        if (position <= 0) continue;
        cfg_.AddChildElement(item.child, "Favorite", std::to_string(position));
        cfg_.SetChildAttribute("Txt", (group->*item.name)(position));
    }
    advance();
    return std::nullopt;
}

SettingsRequest::Exit SettingsRequest::writeSchedule() {
    Exit exit;
    auto* schedule = static_cast<Group_Schedule*>(readGroup(eGroupSchedule, " ; Schedule setting failed", exit));
    if (!schedule) return exit;
    // Unlike the other groups, progress moves before the element is written.
    advance();
    cfg_.AddElement("Schedule");
    // Only ScheduleType 1 is reported as custom.
    cfg_.SetAttribute("Custom", schedule->ScheduleType == 1 ? "true" : "false");
    cfg_.SetAttribute("Mode", "1");
    for (std::int32_t s = 1; s <= schedule->Count(); ++s) {
        const DateTime start = schedule->ScheduleTime(s);
        // Segment names are taken by the 1-based segment number, so Count must not exceed the size
        // of kMealSegments.
        cfg_.AddChildElement(kMealSegments[static_cast<std::size_t>(s - 1)]);
        cfg_.SetChildAttribute("h", std::to_string(start.hour()));
        cfg_.SetChildAttribute("m", std::to_string(start.minute()));
    }
    return std::nullopt;
}

SettingsRequest::Exit SettingsRequest::writeTargets() {
    Exit exit;
    auto* targets = static_cast<Group_targets*>(readGroup(eGroupTargets, " ; Targets setting failed", exit));
    if (!targets) return exit;
    advance();
    cfg_.AddElement("Targets");
    cfg_.SetAttribute("Mode", "1");
    // The limits are in the meter's glucose unit, read here unless the unit element already was.
    if (!wanted_[*catalogueIndex(kOptionElements[eUnits].element)]) {
        if (const std::int16_t c = req_.session.transport().vb_Read_Meter_Option(record_, eUnits))
            return readFailed(c, " ; Target Units settings failed");
        read_ = true;
    }
    // Any nonzero unit value is taken as mmol and gives Unit "1" and the second word.
    const bool mmol = record_.Setting.nValue[eUnits] != 0;
    cfg_.SetAttribute("Unit", mmol ? "1" : "0");
    cfg_.SetAttribute("UTxt", kOptionElements[eUnits].words[mmol ? 1 : 0]);
    for (const TargetElement& limit : kTargetElements) {
        // Each limit value is read from the group through its member pointer.
        cfg_.AddChildElement(limit.element, "", std::to_string(targets->*limit.limit));
        cfg_.SetChildAttribute("Min", limit.min);
        cfg_.SetChildAttribute("Max", limit.max);
    }
    return std::nullopt;
}

SettingsRequest::Exit SettingsRequest::writeItem(const CatalogueItem& item) {
    switch (item.kind) {
    case ItemKind::clock:
        return writeClock();
    case ItemKind::option:
        // A nonzero code from the option write ends the request with that code after closing.
        if (const std::int16_t r = options_.write(cfg_, item.option, status_)) return closeAndEnd(r);
        // With bulk reads, read_ was already set at fetch time.
        if (!options_.bulk()) read_ = true;
        advance();
        return std::nullopt;
    case ItemKind::devInit:
        return writeDevInit();
    case ItemKind::insulins:
        return writeMedications(kInsulinItem);
    case ItemKind::pills:
        return writeMedications(kPillItem);
    case ItemKind::schedule:
        return writeSchedule();
    case ItemKind::targets:
        return writeTargets();
    case ItemKind::glucRange:
    case ItemKind::glucErrRange:
    case ItemKind::glucCalib:
        // Range items come from the stored record's type and nothing is read from the meter, so
        // read_ stays as it was.
        writeRangeItem(cfg_, req_.session, item.kind, req_.session.storedRecord().M_Type);
        advance();
        return std::nullopt;
    }
    return std::nullopt;
}

std::int32_t SettingsRequest::finish() {
    // A failed check ends with the meter's code and does not close the session.
    if (const std::int32_t c = req_.checkMeter()) return end(c);
    SetContinueFlag(true);
    // compareIdentity has already reported the mismatch; only the result is given here.
    if (req_.compareIdentity() != 0) return end(ME_FAIL);
    cfg_.MoveToRoot();
    // Unsupported names with something read give partial success; with nothing read they give a
    // failure status. The return value is ME_SUCCESS in all three cases, and the meter is left
    // open.
    if (unsupported_ && read_)
        req_.report(ME_PARTIALSUCCESS, ME_PARTIALSUCCESS, ErrorDescription(ME_PARTIALSUCCESS) + ";" + message_);
    else if (unsupported_)
        req_.report(ME_FAIL, ME_FAIL, ErrorDescription(ME_FAIL) + ";" + message_);
    else
        req_.report(ME_SUCCESS, ME_SUCCESS, ErrorDescription(ME_SUCCESS));
    return end(ME_SUCCESS);
}

std::int32_t SettingsRequest::run(bool& blnCheckMeter) {
    MeterDll& session = req_.session;
    req_.ensureSession();
    // A refused port is reported with major ME_COM_ERROR. The meter is not opened yet, so there is
    // nothing to close.
    if (!req_.readPort(deviceInfo_, ME_COM_ERROR))
        return end(ME_FAIL);
    // Set as soon as the port is accepted, so the client learns the meter needs checking even if a
    // later step fails or throws.
    blnCheckMeter = true;
    session.initMeter(req_.rec);
    SetContinueFlag(true);
    if (!req_.readIdentity(deviceInfo_)) return closeAndEnd(ME_FAIL);

    // The model and the record are copied only after initMeter and the identity read.
    meter_ = session.Meter();
    record_ = session.storedRecord();
    if (Exit exit = chooseItems()) return *exit;

    cfg_.InitDocument(doc_kind::device_settings);
    // A failed device description closes the meter and returns its code, before the model is
    // checked.
    if (const IdentityFailure f = writeDeviceDescription(cfg_, session)) return readFailed(f.code, f.context);
    if (!meter_) {
        req_.fail(ME_FAIL);
        return closeAndEnd(ME_FAIL);
    }
    SetContinueFlag(true);
    cfg_.MoveToRoot();
    cfg_.MoveToChild("Settings");

    bool optionWanted = false;
    // This records whether any option item is wanted at all, so the options are fetched at most
    // once.
    for (std::size_t i = 0; i < kCatalogueSize; ++i)
        optionWanted |= wanted_[i] && kItemCatalogue[i].kind == ItemKind::option;
    for (std::size_t i = 0; i < kCatalogueSize; ++i) {
        if (!wanted_[i]) continue;
        const CatalogueItem& item = kItemCatalogue[i];
        // Meters read in bulk give all their options at once, right after the clock.
        if (item.kind != ItemKind::clock && optionWanted) {
            optionWanted = false;
            if (const std::int16_t g = options_.fetch(status_)) return closeAndEnd(g);
            if (options_.bulk()) read_ = true;
        }
        if (Exit exit = writeItem(item)) return *exit;
    }
    return finish();
}

SettingsRequest::Exit SettingsRequest::settingsMissing() {
    // A document with its single Settings gives nothing back, and the caller rethrows to the
    // general handler.
    if (hasOneSettings(cfg_)) return std::nullopt;
    req_.report(ME_FAIL, ME_INVALID_XMLWRAPPOBJ,
                ErrorDescription(ME_INVALID_XMLWRAPPOBJ) + " ;Settings node missing in Device settings");
    return closeAndEnd(ME_FAIL);
}

}  // namespace

std::int32_t getDeviceSettings(RequestContext& owner, METER_REC& udtMeterRec, XMLWrapper& deviceInfo,
                               XMLWrapper& deviceCfg, bool blnFetchAllInfo, XMLWrapper& status, bool& blnCheckMeter) {
    // Given a status document, so unexpected errors are reported there and close() honours
    // Error_code.
    Request req(owner, "getDeviceSettings", udtMeterRec, &status);
    SettingsRequest request(req, deviceInfo, deviceCfg, status, blnFetchAllInfo);
    return req.run([&]() -> std::int32_t {
        try {
            return request.run(blnCheckMeter);
        } catch (...) {
            // A missing Settings gets its own report and result. Any other error goes on to
            // req.run's handler, which reports, closes, raises completion and throws a
            // ComponentError.
            if (SettingsRequest::Exit exit = request.settingsMissing()) return *exit;
            throw;
        }
    });
}

}  // namespace varnel::detail
