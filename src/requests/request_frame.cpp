/*
 * Runs the steps every public request shares: it appends ErrCode/ErrDesc status reports, reads the
 * port and identity from the device information document, checks and compares the meter, closes
 * the session, raises completion and handles unexpected errors. A Request holds references to the
 * owner context, its session and the caller's METER_REC for the length of one call. readIdentity
 * must run before compareIdentity, which compares the kept SN and TypeID text with the session's
 * last serial number and stored record type. Reports reach a status document only when one was
 * given. ItemProgress turns a count of items into one fixed percentage step.
 */
#include "requests/request_frame.h"

#include <algorithm>

#include "errors/err_propagator.h"
#include "errors/error_description.h"
#include "util/helpers.h"

namespace varnel::detail {

namespace {

// An Error_code the client sets to keep the meter open on failure paths.
constexpr std::int16_t kKeepSessionOpen = -50;

}  // namespace

void reportStatus(XMLWrapper& status, std::int32_t major, std::int32_t minor, const std::string& description) {
    status.AddElement("ErrCode");
    // Codes are written as decimal text, so a major of ME_FAIL becomes its signed number as text.
    status.AddChildElement("Major", "", std::to_string(major));
    status.AddChildElement("Minor", "", std::to_string(minor));
    status.AddElement("ErrDesc", description);
}

std::int16_t GetAllGeneralSettings(MeterDll& session, METER_REC& udtMeterRec, XMLWrapper& status,
                                   std::string& strError) {
    const std::int16_t r = session.transport().vb_Read_Meter_Options(udtMeterRec);
    // The description starts with ME_FAIL's text, then whatever strError already held, then the
    // transport code's text; the status minor is the transport's own code, not ME_FAIL.
    if (r != 0) {
        strError = ErrorDescription(ME_FAIL) + ";" + strError + " ;" +
                   " GetAllGeneralSettings failed. Error is : " + ErrorDescription(r);
        reportStatus(status, ME_FAIL, r, strError);
    }
    return r;
}

Request::Request(RequestContext& owner, const char* traceName, METER_REC& udtMeterRec, XMLWrapper* status)
    : owner(owner), session(owner.session), rec(udtMeterRec), traceName_(traceName), status_(status) {
    // The propagator is shared state, so clearing it here keeps a trace built by unexpected() to
    // this request alone.
    errPropagator().reset();
}

void Request::ensureSession() {
    if (!session.isInitialised()) session.initialise();
}

bool Request::readPort(XMLWrapper& deviceInfo, std::int32_t major) {
    return usePort(portText(deviceInfo), major, " ; Port number from XML file is invalid");
}

std::string Request::portText(XMLWrapper& deviceInfo) {
    // The document's cursor is left on PortInfo; nothing moves it back to the root.
    deviceInfo.SelectElement("PortInfo");
    return deviceInfo.GetChildValue("PortID");
}

bool Request::usePort(const std::string& text, std::int32_t major, const char* context) {
    const double port = ToNumber(text);
    // Only a negative number is refused; zero or a fraction is rounded to int16 and stored as the
    // preferred port.
    if (port < 0) {
        report(major, ME_BAD_PARAMETER, ErrorDescription(ME_BAD_PARAMETER) + context);
        return false;
    }
    session.setCOMPort_Pref(roundToInt16(port));
    return true;
}

bool Request::readIdentity(XMLWrapper& deviceInfo) {
    deviceInfo.SelectElement("DeviceInfo");
    serialNumber_ = deviceInfo.GetChildValue("SN");
    // An empty SN is refused before TypeID is read, which leaves the cursor on DeviceInfo.
    if (serialNumber_.empty()) {
        fail(ME_BAD_PARAMETER, " ; Device SN from Device Info XML is invalid");
        return false;
    }
    typeText_ = deviceInfo.GetChildValue("TypeID");
    // The root is restored before the type check, so both outcomes of that check leave the cursor
    // at the root.
    deviceInfo.MoveToRoot();
    if (!validType(typeText_)) {
        fail(ME_BAD_PARAMETER, " ; Device Type from Device Info XML is invalid");
        return false;
    }
    return true;
}

std::int32_t Request::checkMeter() {
    const std::int32_t c = session.checkmeter(rec);
    // Reported with major ME_FAIL and the meter's code as minor; the same code is handed back.
    if (c != 0) fail(c);
    return c;
}

std::int32_t Request::compareIdentity() {
    // A serial mismatch stops here, so a type mismatch is only reported when the serials agree.
    if (!sameSerial(serialNumber_, "Device Info XML")) return ME_DIFFERENT_DEVICE;
    // The document says which check failed; the result stays a plain failure.
    if (!sameType(typeText_, "Device Info XML")) return ME_FAIL;
    return 0;
}

bool Request::sameSerial(const std::string& claimed, const char* source) {
    const std::string& meter = session.LastMeterSerialNo();
    // Case is ignored, so "ab12" matches "AB12".
    if (EqualsNoCase(meter, claimed)) return true;
    report(ME_DIFFERENT_DEVICE, ME_DIFFERENT_DEVICE,
           ErrorDescription(ME_DIFFERENT_DEVICE) + " ; Device SN from " + source + " - " + claimed +
               " Device SN from device - " + meter + " do not match");
    return false;
}

bool Request::sameType(const std::string& claimed, const char* source) {
    const std::int16_t type = session.storedRecord().M_Type;
    // The claimed text is turned into a number before the compare, so only its numeric value has
    // to match the stored type.
    if (ToNumber(claimed) == type) return true;
    report(ME_DIFFERENT_DEVICE, ME_DIFFERENT_DEVICE,
           ErrorDescription(ME_DIFFERENT_DEVICE) + " ; Device Type from " + source + " - " + claimed +
               " Device Type from device - " + std::to_string(type) + " do not match");
    return false;
}

bool Request::validType(const std::string& text) { return IsMeterType(ToNumber(text)); }

void Request::fail(std::int32_t code, const std::string& context) {
    // For example, fail(ME_BAD_PARAMETER, " ; x") reports major ME_FAIL, minor ME_BAD_PARAMETER,
    // and that code's description followed by " ; x".
    report(ME_FAIL, code, ErrorDescription(code) + context);
}

void Request::report(std::int32_t major, std::int32_t minor, const std::string& description) {
    // Without a status document every report is dropped.
    if (status_) reportStatus(*status_, major, minor, description);
}

void Request::close() {
    // An Error_code of kKeepSessionOpen leaves the meter open for the client.
    if (rec.Error_code != kKeepSessionOpen) session.MeterClose(rec);
}

std::int32_t Request::complete(std::int32_t result) {
    owner.raiseComplete();
    return result;
}

void Request::unexpected() {
    // The in-flight error's number, description and line are taken first, before later steps can
    // replace them.
    const CaughtError caught = currentError();
    ErrPropagator& propagator = errPropagator();
    propagator.ClassName = "DllWrapper";
    propagator.FunctionName = traceName_;
    // A copy: closing below may fail and write to the shared error.
    const IError e = propagator.getError(caught.number, caught.description, caught.line);
    // What the client hears about is the first error; later ones on this path are dropped.
    try {
        // Without a status document the meter is closed whatever Error_code says; with one,
        // close() honours kKeepSessionOpen.
        if (!status_)
            session.MeterClose(rec);
        else
            close();
    } catch (...) {}
    if (status_) {
        try {
            reportStatus(*status_, ME_FAIL, ME_UNKNOWN,
                         ErrorDescription(ME_UNKNOWN) + ";Error number = " + std::to_string(e.ErrorNo) +
                             " Error description = " + e.ErrorDesc);
            status_->AddElement("VBTrace", std::to_string(e.ErrLine));
        } catch (...) {}
    }
    // Completion is raised on the failure path too, before the error leaves.
    owner.raiseComplete();
    // The client receives a ComponentError that carries the propagator's trace, whatever type was
    // first caught.
    throw ComponentError(e.ErrorNo, e.ErrorTrace, e.ErrLine);
}

// For example, count 3 gives 100 / 3 = 33.3, so the step is 33; a count of 0 or less gives step 0,
// so advance never moves the percentage.
ItemProgress::ItemProgress(std::int32_t count) : step_(count > 0 ? roundToInt16(100.0 / count) : std::int16_t{0}) {}

void ItemProgress::advance(RequestContext& owner) {
    // The sum is taken in int before the cap. For example, count 6 gives step 17, and the sixth
    // item would reach 102, which is held at 100.
    percent_ = static_cast<std::int16_t>(std::min(percent_ + step_, 100));
    owner.RaiseProgress(percent_);
}

}  // namespace varnel::detail
