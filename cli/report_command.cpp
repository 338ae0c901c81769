/*
 * Registers the report and summary subcommands, each of which uploads the meter's datalog and
 * passes the rendered text to emit. The report also reads the meter clock first and carries its
 * warning, or the fact that it could not be read, into the HTML context.
 */
#include "report_command.h"

#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "meter_clock.h"
#include "report.h"
#include "varnel/version.h"

namespace varnel::cli {

namespace {

struct ReportLine {
    MeterOptions meter;
    std::string output;
    std::string unit = "mgdl";
};

// What is wrong with the meter clock compared with the computer's, "" when nothing is; nothing when it
// cannot be read.
std::optional<std::string> meterClockWarning(MeterSession& s, const LocalTime& computer) {
    // Three outcomes: nothing when the clock could not be read, "" when it agrees, and otherwise
    // the warning.
    const std::optional<MeterClock> clock = tryReadMeterClock(s);
    if (!clock) return std::nullopt;
    return clockWarning(*clock, computer);
}

template <class Render>
void addSummaryCommand(CLI::App& app, int& status, const char* name, const char* help, Render render) {
    // Shared so the option values CLI11 writes into it outlive this call; the callback keeps
    // copies of the pointer and of `render`.
    auto cl = std::make_shared<ReportLine>();
    auto* cmd = app.add_subcommand(name, help);
    addMeterOptions(cmd, cl->meter);
    addOutputOption(cmd, cl->output);
    addUnitOption(cmd, cl->unit);
    cmd->callback([cl, &status, render] {
        status =
            MeterSession(cl->meter).run([&](MeterSession& s) { emit(cl->output, render(s, glucoseUnit(cl->unit))); });
    });
}

}  // namespace

void addReportCommands(CLI::App& app, int& status) {
    addSummaryCommand(app, status, "report",
                      "Upload the readings and write a printable HTML report: summary, charts, logbook, low "
                      "glucose and treatment",
                      [](MeterSession& s, GlucoseUnit unit) {
                          // One computer time serves as both the report's timestamp and the basis
                          // of the clock comparison, so the two agree.
                          const LocalTime now = computerNow();
                          const ReportContext context{now.text(), VARNEL_VERSION_STRING, meterClockWarning(s, now)};
                          return reportHtml(readDatalog(uploadDatalog(s).XML()), unit, context);
                      });
    addSummaryCommand(
        app, status, "summary", "Upload the readings and print the glucose summary as text",
        [](MeterSession& s, GlucoseUnit unit) { return summaryText(readDatalog(uploadDatalog(s).XML()), unit); });
}

}  // namespace varnel::cli
