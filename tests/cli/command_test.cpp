// The varnel command run as a user runs it, on a small simulated meter, and its all-or-nothing output file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "output.h"
#include "support/varnel_command.h"

namespace {

using namespace varnel::cli;
using namespace varnel::test;

TEST_F(VarnelCommand, ReadingsAsXmlOrCsvAndTheMeterErasedOnlyOnceTheyAreSaved) {
    const fs::path csv = dir / "log.csv";
    const Outcome r = varnel({"readings", "--csv", "-o", csv.string(), "--clear-after", "--sim-profile", meter.string(),
                              "--sim-save", meter.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(csv).find("\n2008-02-15T07:05:09,glucose,glucose,111,mg/dL,"), std::string::npos);
    EXPECT_EQ(savedRecords(), 0u);
    // The erase is told last, once the file is written.
    EXPECT_TRUE(r.err.ends_with("varnel: readings saved to " + csv.string() + "; meter MVX7001184 erased\n")) << r.err;
}

// A failure is said in one line that says what is wrong, with its exit code: the request's code made positive,
// 64 for a usage, 73 for an output that cannot be written, 74 for a transport or profile that cannot be used.
// A FIFO nobody reads would hold the command in open, deaf to Ctrl-C; a link to a missing file is never
// replaced by a file. None of them changes the meter.
TEST_F(VarnelCommand, FailuresSayWhyInOneLineAndExitWithTheCode) {
    const fs::path fifo = dir / "fifo", dangling = dir / "dangling.xml", missing = dir / "missing" / "log.xml";
    const fs::path broken = dir / "broken.xml";
    std::ofstream(broken) << "<meter type=\"12\"/>";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(missing, dangling);
    const std::string m = meter.string();
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;
    } cases[] = {
        {{"discover", "--port", "5", "--sim-type", "4"}, 13, "No device found ; No meter detected on port 5\n"},
        {{"readings", "--sim-profile", broken.string()}, 74, "cannot load the simulated meter profile "},
        {{"discover", "--transport", VARNEL_LIBRARY_PATH, "--sim-type", "2"}, 74, "has no simulated meters"},
        {{"discover", "--transport", "/nonexistent.so"}, 64, "cannot load the transport library /nonexistent.so"},
        {{"clock", "--set", "2010-02-30 08:00:00"}, 64, "--set: the date 2010-02-30 does not exist"},
        // Erasing needs consent, and --clear-after a file to save to.
        {{"clear"}, 64, "run 'varnel clear --yes' to erase"},
        {{"readings", "-o", "-", "--clear-after"}, 64, "--clear-after needs -o naming a regular file"},
        {{"readings", "-o", missing.string(), "--clear-after"}, 73, "cannot write " + missing.string() + ": directory"},
        {{"readings", "-o", fifo.string()}, 73, "cannot write " + fifo.string() + ": it is a FIFO"},
        {{"readings", "-o", dangling.string()}, 73, "cannot write " + dangling.string() + ": it is a symbolic link"},
        {{"readings", "--sim-profile", m, "--sim-save", (dir / "missing" / "m.xml").string()}, 73, "cannot write "},
    };
    const std::string before = slurp(meter);
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-q");
        if (std::ranges::none_of(args, [](const std::string& a) { return a.starts_with("--sim-"); }))
            args.insert(args.end(), {"--sim-profile", m, "--sim-save", m});
        const Outcome r = varnel(args);
        EXPECT_EQ(r.status, c.status) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }
    EXPECT_EQ(slurp(meter), before);
    // The file writer refuses them too, whoever calls it.
    for (const fs::path& path : {fifo, dangling}) EXPECT_THROW(writeOutput(path.string(), "x"), OutputError);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(VarnelCommand, CapsAndSettingsDescribeEverythingOrTheNamesAsked) {
    const std::string m = meter.string();
    // Refused names are noted after the document; with nothing left the run fails. The full settings document
    // is read and written back by SettingsWrittenBackUnchanged.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* names;  // under Settings, then "| " and under Records for caps
        const char* err;
    } cases[] = {
        {{"caps", "--sim-type", "4"}, 0, "Clock GlucUnit GlucRange GlucErrRange GlucCalib | Gluc ", ""},
        {{"caps", "--sim-profile", m, "--item", "Language", "--item", "Bogus", "--record", "Food", "--record", "Visit"},
         0,
         "Language | Food ",
         "varnel: Partial success;Bogus is not supported;\n"},
        {{"caps", "--sim-type", "1", "--record", "HbA1c"},
         17,
         "",
         "varnel: Operation failed; Invalid XML;HbA1c is not supported;\n"},
        {{"settings", "--sim-profile", m, "--item", "Baud"},
         17,
         "",
         "varnel: Operation failed;Baud is not supported;\n"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        args.insert(args.begin() + 1, "-q");
        const Outcome r = varnel(args);
        SCOPED_TRACE(args[0] + " " + args[3]);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        const std::string names = args[0] == "caps" ? childNames(r.out, "DeviceCaps/Settings") + "| " +
                                                          childNames(r.out, "DeviceCaps/Records")
                                                    : childNames(r.out, "DeviceSettings/Settings");
        EXPECT_EQ(c.status ? r.out : names, c.names);
    }
}

TEST_F(VarnelCommand, OutputReplacesTheFileWholeOrTouchesNothing) {
    const fs::path file = dir / "log.xml";
    std::ofstream(file) << "old and longer content";
    writeOutput(file.string(), "new");
    EXPECT_EQ(slurp(file), "new");
    // No temporary is left beside it: the directory holds the meter profile and the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // Through a link the link stays and its target gets the text.
    fs::create_symlink(file, dir / "link.xml");
    writeOutput((dir / "link.xml").string(), "linked");
    EXPECT_TRUE(fs::is_symlink(dir / "link.xml"));
    EXPECT_EQ(slurp(file), "linked");

    // The replaced file's mode is kept: a file only its owner reads stays so.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    writeOutput(file.string(), "private");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_THROW(writeOutput((dir / "no" / "such.xml").string(), "x"), OutputError);
}

}  // namespace
