// Tests of the install tree (`cmake --install` into a folder, done once by the CTest fixture
// install_tree): every file is in place, the installed programs run from there and find their
// driver and data from their own location, the desktop files pass the real validators, and
// each manual page describes every option its program's --help prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tool_runner.h"

namespace fs = std::filesystem;
using varlo::test::ReadFile;
using varlo::test::RunTool;
using varlo::test::ToolResult;

namespace {

const fs::path kPrefix = VARLO_TEST_INSTALL_DIR;
const fs::path kSource = VARLO_SOURCE_DIR;
constexpr char kVersion[] = VARLO_VERSION_TEXT;
constexpr char kMimeType[] = "application/x-varlo-document";
constexpr bool kHaveDesktopProgram = VARLO_HAVE_DESKTOP_PROGRAM;

// A program on PATH, or "" (posix_spawn needs the full path).
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// Runs a system tool; fails the test when it is missing (scripts/setup.sh --tests installs them).
ToolResult RunSystemTool(const std::string& name, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
    const std::string program = OnPath(name);
    if (program.empty()) {
        ADD_FAILURE() << name << " is not installed (scripts/setup.sh --tests installs it)";
        return {};
    }
    return RunTool(program, args, {}, 65536, env);
}

std::vector<std::string> Programs() {
    std::vector<std::string> programs = {"varlo-decode", "varlo-encode"};
    if (kHaveDesktopProgram)
        programs.insert(programs.begin(), "varlo");
    return programs;
}

// The desktop program needs no display for --help and --version, but Qt wants a platform.
const std::vector<std::string> kOffscreen = {"QT_QPA_PLATFORM=offscreen"};

class InstallTree : public varlo::test::ToolTest {};

TEST_F(InstallTree, HoldsEveryFileInItsPlace) {
    std::vector<std::string> files = {
        "bin/varlo-decode",
        "bin/varlo-encode",
        VARLO_INSTALL_PKGLIBDIR "/libkvx.so",
        "share/applications/varlo.desktop",
        "share/mime/packages/varlo.xml",
        "share/icons/hicolor/scalable/apps/varlo.svg",
        "share/metainfo/org.quenmarsh.varlo.metainfo.xml",
        "share/man/man1/varlo.1",
        "share/man/man1/varlo-decode.1",
        "share/man/man1/varlo-encode.1",
        "lib/systemd/system/varlo-monitor@.service",
        "share/doc/varlo/examples/calls.wav",
        "share/doc/varlo/examples/monitor.conf",
        VARLO_INSTALL_PKGDATADIR "/tables/ascii.tbl",
    };
    if (kHaveDesktopProgram)
        files.push_back("bin/varlo");
    // The tips ship when the project has them; they are found in the data folder.
    for (const char* tips : {"tipseng.txt", "tipsde.txt"}) {
        if (fs::exists(kSource / "resources" / tips) || fs::exists(kSource / "data" / tips))
            files.push_back(std::string(VARLO_INSTALL_PKGDATADIR "/") + tips);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const fs::path path = kPrefix / file;
        ASSERT_TRUE(fs::is_regular_file(path));
        EXPECT_GT(fs::file_size(path), 0u);
        if (file.rfind("bin/", 0) == 0) {
            EXPECT_EQ(access(path.c_str(), X_OK), 0);
        }
    }
    // Nothing of the build (static libraries, test programs) is installed.
    for (const auto& entry : fs::recursive_directory_iterator(kPrefix)) {
        EXPECT_NE(entry.path().extension(), ".a") << entry.path();
        EXPECT_EQ(entry.path().filename().string().find("test"), std::string::npos) << entry.path();
    }
}

TEST_F(InstallTree, ProgramsTellTheirVersionAndUsage) {
    for (const std::string& program : Programs()) {
        SCOPED_TRACE(program);
        const std::string path = (kPrefix / "bin" / program).string();
        const ToolResult version = RunTool(path, {"--version"}, {}, 65536, kOffscreen);
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, program + " " + kVersion + "\n");
        const ToolResult help = RunTool(path, {"--help"}, {}, 65536, kOffscreen);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    }
}

TEST_F(InstallTree, InstalledDecoderDecodesTheExampleRecording) {
    const ToolResult r = RunTool(
        (kPrefix / "bin/varlo-decode").string(),
        {"--time-base", "1700000000", (kPrefix / "share/doc/varlo/examples/calls.wav").string()},
        {}, 65536, {"TZ=UTC", "LC_ALL=C"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ReadFile(kSource / "samples/calls.expected.txt"));
}

// The build tree holds the same data folder at the same place relative to its programs.
TEST_F(InstallTree, BuildTreeMirrorsTheDataFolder) {
    const fs::path installed = kPrefix / VARLO_INSTALL_PKGDATADIR;
    const fs::path built = VARLO_BUILD_DATADIR;
    std::set<std::string> a, b;
    for (const auto& e : fs::recursive_directory_iterator(installed))
        a.insert(fs::relative(e.path(), installed).string());
    for (const auto& e : fs::recursive_directory_iterator(built))
        b.insert(fs::relative(e.path(), built).string());
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.empty());
}

// The shipped table for pagers that show plain ASCII: brackets and braces instead of the
// built-in German letters.
TEST_F(InstallTree, ShippedAsciiTableChangesTheRendering) {
    const std::string decode = (kPrefix / "bin/varlo-decode").string();
    const std::string sample = (kSource / "samples/calls.wav").string();
    const std::vector<std::string> env = {"TZ=UTC", "LC_ALL=C"};
    const ToolResult builtIn = RunTool(decode, {sample}, {}, 65536, env);
    const ToolResult ascii = RunTool(
        decode,
        {"--table", (kPrefix / VARLO_INSTALL_PKGDATADIR "/tables/ascii.tbl").string(), sample}, {},
        65536, env);
    ASSERT_EQ(ascii.status, 0) << ascii.err;
    EXPECT_EQ(ascii.err, "");
    EXPECT_NE(builtIn.out.find("M\xC3\xBCnchen"), std::string::npos) << builtIn.out;
    EXPECT_NE(ascii.out.find("M}nchen"), std::string::npos) << ascii.out;
}

// A moved tree still works: the driver is found in the private library folder relative to
// the program (no RPATH, no library path), and nothing points back into the build.
TEST_F(InstallTree, MovedTreeFindsItsDriver) {
    const fs::path moved = dir / "elsewhere";
    fs::copy(kPrefix, moved, fs::copy_options::recursive);
    const std::string decode = (moved / "bin/varlo-decode").string();
    const std::string sample = (kSource / "samples/calls.wav").string();
    const std::vector<std::string> args = {"--via-serial", "--time-base", "1700000000", sample};
    const ToolResult r = RunTool(decode, args, {}, 65536, {"TZ=UTC", "LC_ALL=C"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(varlo::test::Lines(r.out).size(), 8u) << r.out;
    EXPECT_NE(r.out.find("COM"), std::string::npos);

    // Without the driver the error names where it was looked for.
    fs::remove(moved / VARLO_INSTALL_PKGLIBDIR / "libkvx.so");
    const ToolResult missing = RunTool(decode, args, {}, 65536, {"TZ=UTC", "LC_ALL=C"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find((moved / "bin/../" VARLO_INSTALL_PKGLIBDIR "/libkvx.so").string()),
              std::string::npos)
        << missing.err;
}

TEST_F(InstallTree, DesktopFilesPassTheValidators) {
    struct Check {
        const char* tool;
        std::vector<std::string> args;
    };
    const std::vector<Check> checks = {
        {"desktop-file-validate", {(kPrefix / "share/applications/varlo.desktop").string()}},
        {"appstreamcli",
         {"validate", "--no-net",
          (kPrefix / "share/metainfo/org.quenmarsh.varlo.metainfo.xml").string()}},
        // Also checks that ExecStart exists and that the manual it names is installed.
        {"systemd-analyze",
         {"verify", (kPrefix / "lib/systemd/system/varlo-monitor@.service").string()}},
    };
    const std::vector<std::string> env = {"MANPATH=" + (kPrefix / "share/man").string()};
    for (const Check& check : checks) {
        SCOPED_TRACE(check.tool);
        const ToolResult r = RunSystemTool(check.tool, check.args, env);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
}

// The file type and the desktop entry meet: the MIME database built from the installed
// package file maps *.kvx to the type, and the desktop database maps the type to varlo.
TEST_F(InstallTree, ListFilesOpenWithVarlo) {
    fs::copy(kPrefix / "share", dir / "share", fs::copy_options::recursive);
    const ToolResult mime = RunSystemTool("update-mime-database", {(dir / "share/mime").string()});
    ASSERT_EQ(mime.status, 0) << mime.err;
    EXPECT_NE(ReadFile(dir / "share/mime/globs2").find(std::string(kMimeType) + ":*.kvx"),
              std::string::npos);
    EXPECT_NE(ReadFile(dir / "share/mime/types").find(kMimeType), std::string::npos);

    const ToolResult apps =
        RunSystemTool("update-desktop-database", {(dir / "share/applications").string()});
    ASSERT_EQ(apps.status, 0) << apps.err;
    EXPECT_NE(ReadFile(dir / "share/applications/mimeinfo.cache")
                  .find(std::string(kMimeType) + "=varlo.desktop;"),
              std::string::npos);

    // The entry starts the program with the file, which hands it to a running instance.
    const std::string entry = ReadFile(kPrefix / "share/applications/varlo.desktop");
    EXPECT_NE(entry.find("\nExec=varlo %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=varlo\n"), std::string::npos) << entry;
}

TEST_F(InstallTree, ServiceRunsTheInstalledMonitorAndRestartsOnFailure) {
    const std::string unit = ReadFile(kPrefix / "lib/systemd/system/varlo-monitor@.service");
    for (const std::string& line :
         {"ExecStart=" + (kPrefix / "bin/varlo-decode").string() + " $VARLO_OPTIONS",
          std::string("Restart=on-failure"), std::string("SupplementaryGroups=audio dialout"),
          std::string("ProtectHome=read-only"), std::string("ProtectSystem=strict"),
          std::string("PrivateTmp=yes"), std::string("NoNewPrivileges=yes")}) {
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
    }
}

TEST_F(InstallTree, MetadataCarriesTheProgramVersion) {
    const std::string info = ReadFile(kPrefix / "share/metainfo/org.quenmarsh.varlo.metainfo.xml");
    EXPECT_NE(info.find("<release version=\"" + std::string(kVersion) + "\""), std::string::npos)
        << "add a <release> for the new version to the metainfo file";
}

// Manual pages: rendered text without roff markup.
std::string PlainManual(const std::string& roff) {
    std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\&)"), "");
}

std::set<std::string> OptionsOf(const std::string& help) {
    std::set<std::string> options;
    const std::regex option(R"((^|[\s,|\[(])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        options.insert((*it)[2]);
    }
    return options;
}

TEST_F(InstallTree, EveryManualDescribesEveryOption) {
    for (const std::string& program : Programs()) {
        SCOPED_TRACE(program);
        const ToolResult help =
            RunTool((kPrefix / "bin" / program).string(), {"--help"}, {}, 65536, kOffscreen);
        ASSERT_EQ(help.status, 0) << help.err;
        const std::set<std::string> options = OptionsOf(help.out);
        EXPECT_GE(options.size(), 2u) << help.out;  // at least --help and --version

        const fs::path page = kPrefix / "share/man/man1" / (program + ".1");
        const std::string manual = PlainManual(ReadFile(page));
        for (const std::string& option : options) {
            // The whole option: --list must not be found inside --list-devices.
            const std::regex word("(^|[^A-Za-z0-9-])" + option + "([^A-Za-z0-9-]|$)");
            EXPECT_TRUE(std::regex_search(manual, word))
                << option << " is in --help but not in " << page.filename();
        }
        for (const char* section :
             {"NAME", "SYNOPSIS", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES"}) {
            EXPECT_NE(manual.find(std::string(".SH ") + section), std::string::npos) << section;
        }
        // groff reports malformed requests and escapes as warnings (-k: UTF-8 input, as man
        // reads it).
        const ToolResult lint = RunSystemTool("groff", {"-k", "-man", "-ww", "-z", page.string()});
        EXPECT_EQ(lint.status, 0);
        EXPECT_EQ(lint.err, "");
    }
}

TEST(InstallOptionsParser, FindsEveryOptionForm) {
    const std::set<std::string> found = OptionsOf(
        "  -h, --help   this\n  --fct0 .. --fct3 a|b\n  [--x-y=N] (--z)\n"
        "  16-bit little-endian - reads stdin\n");
    EXPECT_EQ(found, (std::set<std::string>{"-h", "--help", "--fct0", "--fct3", "--x-y", "--z"}));
}

}  // namespace
