// norvuctl's session over the in-memory disk: what status prints and exits with, by the service
// manager's word and where the pid file disagrees, and for each action what runs, what is refused
// with which exit code, line and JSON result, that a refusal leaves a pending norvu.bat as it was,
// that a run's script is gone afterwards, and the dry run's bytes. Every JSON document is checked
// against norvuctl's schema.
#include "cli/panel_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "panel/layout.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/json_documents.h"
#include "tests/support/memory_disk.h"
#include "tests/support/recording_doubles.h"

namespace norvu {
namespace {

using Command = CommandLine::Command;
using testing::MemoryDisk;
using testing::RecordingLauncher;
using testing::schemaViolations;
using testing::ScriptedLinks;
using testing::ScriptedService;

// Collects what norvuctl writes; the run ends as soon as it is waited for.
class RecordingConsole : public Console {
public:
    void out(std::string_view text) override { output += text; }
    void error(std::string_view text) override { errors += text; }
    [[nodiscard]] std::optional<std::string> lostOutput() const override { return lost; }
    // The literal status text and jsonOf for StatusJson both spell out this same path, so a change
    // here has to be made there too.
    [[nodiscard]] std::string driveC() const override { return "/prefix/drive_c"; }
    [[nodiscard]] std::optional<std::string> prepareFirstRun(bool /*quietly*/) override {
        return std::nullopt;
    }
    // launchDone takes back what launchBegins adds, so a balanced run leaves 0. The Action test
    // checks for 0 in refused and failed rows as well: a begin without its done would leave 1, a
    // done without its begin -1.
    void launchBegins(ScriptLines /*lines*/) override { ++launches; }
    void launchDone() override { --launches; }
    std::optional<std::string> enterDirectory(const std::string& /*directory*/) override {
        return std::nullopt;
    }
    [[nodiscard]] bool elevated() const override { return isElevated; }
    // The wait is recorded first, then the hook runs, and only then are runEnds and interrupted
    // read. A hook can therefore change the machine, or even the answer, as if it happened while
    // the script was running, and no test has to wait in real time.
    RunWait waitForRunEnd(std::intptr_t waitable,
                          std::optional<std::chrono::seconds> bound) override {
        waited.push_back(waitable);
        bounds.push_back(bound);
        // An empty std::function throws when called, and many tests set no hook.
        if (whileWaiting) {
            whileWaiting();
        }
        return RunWait{runEnds, interrupted};
    }
    // Before the first wait this gives signalled. Once something has been waited for, interrupted
    // takes its place if it is set. A test with interrupted set to {130, "SIGINT"} therefore gets
    // nothing at the checks before the launch and 130 after the wait.
    [[nodiscard]] std::optional<Interruption> interruption() const override {
        return !waited.empty() && interrupted ? interrupted : signalled;
    }

    std::string output;
    std::string errors;
    // True by default so that the action tests get past the rights check. The tests that expect 77
    // turn it off.
    bool isElevated = true;
    std::vector<std::intptr_t> waited;
    std::vector<std::optional<std::chrono::seconds>> bounds;
    bool runEnds = true;  // false: the bound passes first
    int launches = 0;     // launches begun and not done
    std::function<void()> whileWaiting;
    std::optional<Interruption> interrupted;  // what the wait gives
    std::optional<Interruption> signalled;    // what came before any wait
    std::optional<std::string> lost;          // what could not be written
};

// The states of the installation that the cases start from.
void installed(MemoryDisk& disk) {
    // Both directories are there but no access log and no pid file, which status reports as
    // installed, not running and not yet run.
    disk.makeDir("C:\\norvu\\etc");
    disk.makeDir("C:\\norvu\\var\\logs");
}
void running(MemoryDisk& disk) {
    // The pid file makes the window's caption Reset and the access log makes "has run" yes.
    // Neither makes status say "running: yes": that comes from the service manager's word, which a
    // test sets apart from this.
    installed(disk);
    disk.makeFile(layout::pidFile, "42");
    disk.makeFile(layout::accessLog, "started\r\n");
}
void stopped(MemoryDisk& disk) {
    // The same as running without the pid file, so the proxy has run before and a reset of it is
    // the Start action, which needs no --yes.
    installed(disk);
    disk.makeFile(layout::accessLog, "started\r\n");
}
void bundle(MemoryDisk& disk) {
    // A relative path, seen from the working directory. It is what install looks for, and without
    // it install is refused with 66.
    disk.makeDir("norvu\\sbin");
}

// The working directory is drive C:'s root: its norvu is the installation, which has run.
void bundleIsInstallation(MemoryDisk& disk) {
    // The proxy is installed, stopped and has a bundle in view, so nothing but the sameness of the
    // two directories stands in the way of an action. That keeps the refusal in the tests that use
    // this tied to that one reason.
    stopped(disk);
    disk.makeDir("norvu\\sbin");
    disk.makeDir("C:\\norvu\\sbin");
    disk.makeSame("norvu", "C:\\norvu");
}

// The flags are positional, in the order yes, allowLinks, json, dryRun. So lineOf(Command::Reset,
// true, true) is a reset with --yes and --allow-links, and lineOf(command, true, false, true,
// true) has --yes, --json and the dry run. The timeout and ensure's desired state keep their
// defaults; tests that need them set them on the result.
CommandLine lineOf(Command command, bool yes = false, bool allowLinks = false, bool json = false,
                   bool dryRun = false) {
    CommandLine line;
    line.command = command;
    line.yes = yes;
    line.allowLinks = allowLinks;
    line.json = json;
    line.dryRun = dryRun;
    return line;
}

// Takes the line by value, so a table row's own line stays without --json and can serve the text
// run and the JSON run alike.
CommandLine withJson(CommandLine line) {
    line.json = true;
    return line;
}

// One machine under a session; the service manager is asked only where a test says so.
struct Machine {
    // The one disk is handed over twice, so what is written through either place is seen through
    // the other. The service pointer is null unless asksService is set, which is why the results
    // of most actions below have "service":null.
    int run(const CommandLine& line) {
        return runPanelSession(line, console,
                               {disk, disk, launcher, links, asksService ? &service : nullptr});
    }

    MemoryDisk disk;
    RecordingLauncher launcher;
    ScriptedLinks links;
    RecordingConsole console;
    ScriptedService service;
    // Set this before calling run: the pointer is chosen anew in each call.
    bool asksService = false;
};

// The codes matter only for a stopped service, where word(ServiceState::Stopped, 1066, 42) is
// printed as Win32 exit code 1066 and service-specific exit code 42. The local variable hides the
// function's own name inside the body.
ServiceWord word(ServiceState state, std::uint32_t win32 = 0, std::uint32_t specific = 0) {
    ServiceWord word;
    word.state = state;
    word.win32ExitCode = win32;
    word.serviceExitCode = specific;
    return word;
}

// The JSON text of a value the documents below hold; a text is given in JSON's escapes.
std::string jsonText(std::string_view text) {
    // Adds the quotes and nothing else. A path has to arrive with its backslashes doubled and a
    // line end as the two characters of its escape, or the expected document would not be valid
    // JSON.
    return "\"" + std::string(text) + "\"";
}
std::string truth(bool value) {
    return value ? "true" : "false";
}
std::string serviceJson(ServiceState state, std::uint32_t win32 = 0, std::uint32_t specific = 0) {
    // Exit codes are numbers for a stopped service and null in any other state, whatever was
    // passed in. A running one gives
    // {"state":"running","win32ExitCode":null,"serviceExitCode":null}, and a stopped one with 1077
    // gives 1077 and 0.
    const bool stopped = state == ServiceState::Stopped;
    return "{\"state\":" + jsonText(serviceStateName(state)) +
           ",\"win32ExitCode\":" + (stopped ? std::to_string(win32) : "null") +
           ",\"serviceExitCode\":" + (stopped ? std::to_string(specific) : "null") + "}";
}

// What status --json prints, its members named.
struct StatusJson {
    // The defaults describe a machine with nothing installed, so a row names only what differs
    // from that. Rows use designated initializers, which C++ accepts only in the order of
    // declaration: a member added here must be named at the same place in the rows.
    bool installed = false;
    bool running = false;
    bool pidFile = false;
    bool hasRun = false;
    bool runGoing = false;
    // Raw JSON that jsonOf inserts unquoted, like notOffered, service, disagreement and error. A
    // text given to one of these members must bring its own quotes.
    std::string offered = "[\"install\"]";
    std::string notOffered = "null";
    // Plain text, unlike its neighbours: jsonOf puts the quotes around it. The caption is Start
    // where there is variable data but no visible pid file, and Reset otherwise.
    std::string resetCaption = "Reset";
    bool bundleIsInstallation = false;
    std::string service = "null";
    std::string disagreement = "null";
    std::string error = "null";
};

// The result is compared byte for byte, so the order of the members, the absence of spaces and the
// one line end at the close are all part of what is tested.
std::string jsonOf(const StatusJson& status) {
    return "{\"schemaVersion\":1,\"kind\":\"status\",\"installed\":" + truth(status.installed) +
           ",\"running\":" + truth(status.running) + ",\"pidFile\":" + truth(status.pidFile) +
           ",\"hasRun\":" + truth(status.hasRun) + ",\"runGoing\":" + truth(status.runGoing) +
           ",\"driveC\":\"/prefix/drive_c\",\"offered\":" + status.offered +
           ",\"notOffered\":" + status.notOffered +
           ",\"resetCaption\":" + jsonText(status.resetCaption) +
           ",\"bundleIsInstallation\":" + truth(status.bundleIsInstallation) +
           ",\"service\":" + status.service + ",\"disagreement\":" + status.disagreement +
           ",\"error\":" + status.error + "}\n";
}

// What an action's --json prints, its members named, as JSON text.
struct ActionJson {
    // The one member without a default, since every result names the command that was asked for.
    // It is plain text that jsonOf quotes, whereas the other strings are raw JSON.
    std::string command;
    // What was chosen, which can differ from the command: a reset that finds the proxy stopped has
    // "command":"reset" and "action":"start". It stays null when the refusal came before a choice
    // was made.
    std::string action = "null";
    bool dryRun = false;
    bool ran = false;
    std::string exitCode = "null";
    std::string endCause = "null";
    std::string shortfalls = "[]";
    std::string script = "null";
    std::string service = "null";
    std::string refusal = "null";
    std::string error = "null";
};

// "desired" and "changed" are fixed to null because this serves install, reset and uninstall
// alone. Ensure fills both, and its test builds the expected text itself.
std::string jsonOf(const ActionJson& action) {
    return "{\"schemaVersion\":1,\"kind\":\"action\",\"command\":" + jsonText(action.command) +
           ",\"action\":" + action.action +
           ",\"desired\":null,\"changed\":null,\"dryRun\":" + truth(action.dryRun) +
           ",\"ran\":" + truth(action.ran) + ",\"exitCode\":" + action.exitCode +
           ",\"endCause\":" + action.endCause + ",\"shortfalls\":" + action.shortfalls +
           ",\"script\":" + action.script + ",\"service\":" + action.service +
           ",\"refusal\":" + action.refusal + ",\"error\":" + action.error + "}\n";
}

// Refusals and errors have this same shape. The code is the one norvuctl exits with, and the text
// is the line on standard error without its "norvuctl: " prefix.
std::string faultJson(int code, const std::string& text) {
    return "{\"code\":" + std::to_string(code) + ",\"text\":" + jsonText(text) + "}";
}

// Deriving from Machine lets a test use disk, launcher, links and console by their bare names.
// GoogleTest makes a new fixture object for each test and each row, so nothing carries over
// between them.
class Session : public ::testing::Test, protected Machine {};

// ---- status

struct StatusCase {
    const char* name;
    // The launcher is passed as well because a run that is still going is part of the state that
    // status reports.
    std::function<void(MemoryDisk&, RecordingLauncher&)> setUp;
    ServiceWord service;  // the service manager's word
    // 0 when the service manager says running, even with no pid file or nothing installed; 4 when
    // nothing is installed and it does not run; 3 for the rest, among them a pending start and a
    // manager that could not be asked.
    int code;
    std::string text;
    std::string json;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it when a row fails.
// Without it the failure would show the row as raw bytes.
void PrintTo(const StatusCase& row, std::ostream* out) {
    *out << row.name;
}

// The lines shared by rows where the proxy is installed, stopped and has run; rows with another
// state spell out theirs. Being a char pointer, it has to be wrapped in std::string before another
// literal can be added to it.
const char* const states =
    "installed: yes\nrunning: no\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n";
// Stops in mid-sentence after a space, so that a row can end it with either "says the service
// norvu is stopped" or "knows no service norvu".
const char* const pidFileThere =
    "the pid file C:\\norvu\\var\\logs\\norvu.pid is there, but the service manager ";
// The same words in JSON's escapes with the opening quote already in place. The row that finishes
// the sentence must also close the quote.
const char* const pidFileThereInJson =
    "\"the pid file C:\\\\norvu\\\\var\\\\logs\\\\norvu.pid is there, but the service manager ";
const char* const runsWithoutPidFile =
    "the service manager says the service norvu is running, but the pid file "
    "C:\\norvu\\var\\logs\\norvu.pid is not there";
// A complete JSON string with both its quotes, unlike the pid file text above, since nothing
// varies in this sentence.
const char* const runsWithoutPidFileInJson =
    "\"the service manager says the service norvu is running, but the pid file "
    "C:\\\\norvu\\\\var\\\\logs\\\\norvu.pid is not there\"";

// Each row pairs a disk state with a word of the service manager, set independently of one
// another. The rows where the two disagree are the point of the table: the word decides "running"
// and the exit code, while the disk decides "installed", the actions offered and the caption.
const std::vector<StatusCase> statusCases = {
    {"NothingInstalled", [](MemoryDisk&, RecordingLauncher&) {}, word(ServiceState::Absent), 4,
     "installed: no\nrunning: no\nhas run: no\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: install\nservice: absent\n",
     jsonOf(StatusJson{.service = serviceJson(ServiceState::Absent)})},
    {"InstalledNeverRun", [](MemoryDisk& disk, RecordingLauncher&) { installed(disk); },
     word(ServiceState::Stopped, 1077), 3,
     "installed: yes\nrunning: no\nhas run: no\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Start), uninstall\n"
     "service: stopped, Win32 exit code 1077, service-specific exit code 0\n",
     jsonOf(StatusJson{.installed = true,
                       .offered = R"(["reset","uninstall"])",
                       .resetCaption = "Start",
                       .service = serviceJson(ServiceState::Stopped, 1077)})},
    {"Running", [](MemoryDisk& disk, RecordingLauncher&) { running(disk); },
     word(ServiceState::Running), 0,
     "installed: yes\nrunning: yes\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Reset), uninstall\nservice: running\n",
     jsonOf(StatusJson{.installed = true,
                       .running = true,
                       .pidFile = true,
                       .hasRun = true,
                       .offered = R"(["reset","uninstall"])",
                       .service = serviceJson(ServiceState::Running)})},
    {"Stopped", [](MemoryDisk& disk, RecordingLauncher&) { stopped(disk); },
     word(ServiceState::Stopped, 1066, 42), 3,
     std::string(states) +
         "offered: reset (Start), uninstall\n"
         "service: stopped, Win32 exit code 1066, service-specific exit code 42\n",
     jsonOf(StatusJson{.installed = true,
                       .hasRun = true,
                       .offered = R"(["reset","uninstall"])",
                       .resetCaption = "Start",
                       .service = serviceJson(ServiceState::Stopped, 1066, 42)})},
    // A hidden pid file is no pid file, as in the window.
    {"HiddenPidFile",
     [](MemoryDisk& disk, RecordingLauncher&) {
         // The file has to exist before its attributes are set. Apart from being hidden it is the
         // same as in the Running row, yet the caption becomes Start, "pidFile" is false and no
         // disagreement is reported.
         running(disk);
         disk.setRaw(layout::pidFile, {.hidden = true});
     },
     word(ServiceState::Stopped), 3,
     std::string(states) + "offered: reset (Start), uninstall\n"
                           "service: stopped, Win32 exit code 0, service-specific exit code 0\n",
     jsonOf(StatusJson{.installed = true,
                       .hasRun = true,
                       .offered = R"(["reset","uninstall"])",
                       .resetCaption = "Start",
                       .service = serviceJson(ServiceState::Stopped)})},
    {"InstallingNow",
     [](MemoryDisk& disk, RecordingLauncher& launcher) {
         // A run in progress empties the list of offers, although the disk alone would offer reset
         // and uninstall as in InstalledNeverRun. A start that is pending counts as not running,
         // hence 3.
         installed(disk);
         launcher.running = true;
     },
     word(ServiceState::StartPending), 3,
     "installed: yes\nrunning: no\nhas run: no\nrun going: yes\ndrive C: /prefix/drive_c\n"
     "offered:\nnot offered: a run of norvu.bat that a panel or norvuctl started is still going, "
     "and every action is refused until it has ended\nservice: start pending\n",
     jsonOf(StatusJson{.installed = true,
                       .runGoing = true,
                       .offered = "[]",
                       .notOffered = "\"a run of norvu.bat that a panel or norvuctl started is "
                                     "still going, and every action is refused until it has "
                                     "ended\"",
                       .resetCaption = "Start",
                       .service = serviceJson(ServiceState::StartPending)})},
    // Started from drive C:'s root: nothing is offered, and the line says why.
    {"BundleIsTheInstallation",
     [](MemoryDisk& disk, RecordingLauncher&) { bundleIsInstallation(disk); },
     word(ServiceState::Stopped), 3,
     std::string(states) +
         "offered:\nbundle: The folder norvu here is "
         "C:\\norvu itself: start the panel from the folder that holds the files to install.\n"
         "service: stopped, Win32 exit code 0, service-specific exit code 0\n",
     jsonOf(StatusJson{.installed = true,
                       .hasRun = true,
                       .offered = "[]",
                       .resetCaption = "Start",
                       .bundleIsInstallation = true,
                       .service = serviceJson(ServiceState::Stopped)})},
    // The prefix's processes were killed: the pid file stays, the manager has never started the
    // service since. Not running, though the window, by the pid file, offers Reset.
    {"APidFileTheManagerGainsays", [](MemoryDisk& disk, RecordingLauncher&) { running(disk); },
     word(ServiceState::Stopped, 1077), 3,
     std::string(states) +
         "offered: reset (Reset), uninstall\n"
         "service: stopped, Win32 exit code 1077, service-specific exit code 0\n"
         "disagreement: " +
         pidFileThere + "says the service norvu is stopped\n",
     jsonOf(StatusJson{
         .installed = true,
         .pidFile = true,
         .hasRun = true,
         .offered = R"(["reset","uninstall"])",
         .service = serviceJson(ServiceState::Stopped, 1077),
         .disagreement = std::string(pidFileThereInJson) + "says the service norvu is stopped\""})},
    {"APidFileOfNoService", [](MemoryDisk& disk, RecordingLauncher&) { running(disk); },
     word(ServiceState::Absent), 3,
     "installed: yes\nrunning: no\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Reset), uninstall\nservice: absent\ndisagreement: " +
         std::string(pidFileThere) + "knows no service norvu\n",
     jsonOf(
         StatusJson{.installed = true,
                    .pidFile = true,
                    .hasRun = true,
                    .offered = R"(["reset","uninstall"])",
                    .service = serviceJson(ServiceState::Absent),
                    .disagreement = std::string(pidFileThereInJson) + "knows no service norvu\""})},
    // Running by the manager's word is 0, the pid file missing, and with it C:\norvu\etc.
    {"RunningWithoutAPidFile", [](MemoryDisk& disk, RecordingLauncher&) { stopped(disk); },
     word(ServiceState::Running), 0,
     "installed: yes\nrunning: yes\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Start), uninstall\nservice: running\ndisagreement: " +
         std::string(runsWithoutPidFile) + "\n",
     jsonOf(StatusJson{.installed = true,
                       .running = true,
                       .hasRun = true,
                       .offered = R"(["reset","uninstall"])",
                       .resetCaption = "Start",
                       .service = serviceJson(ServiceState::Running),
                       .disagreement = runsWithoutPidFileInJson})},
    {"RunningWithNothingInstalled", [](MemoryDisk&, RecordingLauncher&) {},
     word(ServiceState::Running), 0,
     "installed: no\nrunning: yes\nhas run: no\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: install\nservice: running\ndisagreement: " +
         std::string(runsWithoutPidFile) + "\n",
     jsonOf(StatusJson{.running = true,
                       .service = serviceJson(ServiceState::Running),
                       .disagreement = runsWithoutPidFileInJson})},
    // A manager that gave no word: not running, and the document says why it cannot tell.
    {"TheManagerCouldNotBeAsked", [](MemoryDisk& disk, RecordingLauncher&) { running(disk); },
     ServiceWord{ServiceState::Unknown, 0, 0, {}, "wine was not found"}, 3,
     "installed: yes\nrunning: no\nhas run: yes\nrun going: no\ndrive C: /prefix/drive_c\n"
     "offered: reset (Reset), uninstall\nservice: unknown (the service manager could not be "
     "asked: wine was not found)\n",
     jsonOf(
         StatusJson{.installed = true,
                    .pidFile = true,
                    .hasRun = true,
                    .offered = R"(["reset","uninstall"])",
                    .service = R"({"state":"unknown","win32ExitCode":null,"serviceExitCode":null})",
                    .error = faultJson(69,
                                       "the service manager could not be asked: wine was "
                                       "not found")})},
};

// Session already derives from testing::Test, so the row comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class Status : public Session, public ::testing::WithParamInterface<StatusCase> {};

// Runs status twice on the same machine, first as text and then as JSON. That the second run still
// matches its row also shows that the first left nothing behind.
TEST_P(Status, PrintsWhatTheProbesAndTheManagerSayExitsWithTheStateAndChangesNothing) {
    const StatusCase& row = GetParam();
    row.setUp(disk, launcher);
    asksService = true;
    service.word = row.service;
    // Status must leave even a left-over script alone. It is put there before the snapshot, so its
    // removal would show up as a difference.
    disk.makeFile(layout::actionScript, "left by a run");
    console.isElevated = false;  // status is for anyone
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(Command::Status)), row.code);
    EXPECT_EQ(console.output, row.text);
    // The console appends, so without this the JSON would be compared together with the text of
    // the first run.
    console.output.clear();
    EXPECT_EQ(run(lineOf(Command::Status, false, false, true)), row.code);
    EXPECT_EQ(console.output, row.json);
    // Comparing with row.json pins the bytes, but row.json is written by hand in this file. The
    // schema check makes sure that this expectation is itself a valid document; an empty string
    // means there were no violations.
    EXPECT_EQ(schemaViolations({console.output}), "");

    // One question per run, by the service's name. Asking twice within one run would add an entry
    // and could also get two different answers on a real machine.
    EXPECT_EQ(service.asked, (std::vector<std::string>{"norvu", "norvu"}));
    EXPECT_EQ(console.errors, "");
    // Two checks, because the entries show only the end state. A file that was written and then
    // removed again would leave them equal, but would be listed in changes.
    EXPECT_EQ(disk.entries(), before);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());
}

// The row's name becomes the last part of the test's name. GoogleTest requires these names to be
// unique and made of letters, digits and underscores, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(States, Status, ::testing::ValuesIn(statusCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- actions

using SetUp = std::function<void(MemoryDisk&, RecordingLauncher&, ScriptedLinks&)>;

struct ActionCase {
    const char* name;
    // Given without --json. The test runs the line as it is and then once more through withJson.
    CommandLine line;
    SetUp setUp;
    int code;
    // Standard error, exactly and with its line end. It is the same in the JSON run, so --json
    // does not replace the message for a human reader.
    std::string errors;
    // Whether the launcher was called, which is not the same as whether a script ran: it is true
    // as well when the launcher finds the script replaced or cannot start it.
    bool launched;
    std::string json;  // the result that --json prints
};

void PrintTo(const ActionCase& row, std::ostream* out) {
    *out << row.name;
}

// Kept without the "norvuctl: " prefix, which the row adds. The JSON of the same row needs the
// path's backslashes doubled and so spells out the whole text again.
const char* const linkLine =
    "reset refused: C:\\norvu\\var\\logs\\old is a link. norvu.bat may delete or "
    "overwrite what it points to. Give --allow-links to run it anyway.";

// A refusal; `action` is the one the click chose, when the refusal came at Apply.
std::string refusedJson(const char* command, int code, const std::string& text,
                        const char* action = nullptr) {
    // "ran" stays false and "exitCode" null, which is how a refusal is told from a run that ended
    // with the same number. With no action given the member is JSON's null without quotes; with
    // "reset" it is the quoted word.
    return jsonOf(ActionJson{.command = command,
                             .action = action != nullptr ? jsonText(action) : "null",
                             .refusal = faultJson(code, text)});
}

// The action is the command itself unless one is given. ranJson("reset", 0, "start") is the one
// row that needs it, for a reset of a stopped proxy.
std::string ranJson(const char* command, int exitCode, const char* action = nullptr) {
    return jsonOf(ActionJson{.command = command,
                             .action = jsonText(action != nullptr ? action : command),
                             .ran = true,
                             .exitCode = std::to_string(exitCode)});
}

const std::vector<ActionCase> actionCases = {
    {"InstallRuns", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         // The bundle is needed for install to get as far as a launch. exitStatus is what the
         // script is to end with; rows that are refused leave it unset.
         bundle(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("install", 0)},
    // The script's 75 is told from norvuctl's by "ran".
    {"AFailedScriptGivesItsExitCode", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         bundle(disk);
         launcher.exitStatus = 75;
     },
     75, "norvuctl: norvu.bat ended with exit code 75.\n", true, ranJson("install", 75)},
    {"ResetWithYesWhileRunning", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         // The --yes on this row's line is what lets it through: the same state without it is
         // refused with 78 in ResetWhileRunningWithoutYes.
         running(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("reset", 0)},
    // Start: the window asks nothing, so neither does norvuctl.
    {"ResetOfAStoppedProxyNeedsNoYes", lineOf(Command::Reset),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("reset", 0, "start")},
    {"UninstallRuns", lineOf(Command::Uninstall),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         stopped(disk);
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("uninstall", 0)},
    {"InstallWhenInstalledIsNotOffered", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) {
         // The bundle is there on purpose, so that its absence cannot be the reason and the
         // refusal must come from the proxy being installed already.
         bundle(disk);
         running(disk);
     },
     69, "norvuctl: install is not offered now: the proxy is installed\n", false,
     refusedJson("install", 69, "install is not offered now: the proxy is installed")},
    {"ResetBeforeInstallIsNotOffered", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { bundle(disk); }, 69,
     "norvuctl: reset is not offered now: the proxy is not installed\n", false,
     refusedJson("reset", 69, "reset is not offered now: the proxy is not installed")},
    {"UninstallBeforeInstallIsNotOffered", lineOf(Command::Uninstall),
     [](MemoryDisk&, RecordingLauncher&, ScriptedLinks&) {}, 69,
     "norvuctl: uninstall is not offered now: the proxy is not installed\n", false,
     refusedJson("uninstall", 69, "uninstall is not offered now: the proxy is not installed")},
    {"ResetWhileRunningWithoutYes", lineOf(Command::Reset, false, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { running(disk); }, 78,
     "norvuctl: reset refused: it clears the logs of the running proxy (Do You Want to Clear Log "
     "?): give --yes to go ahead\n",
     false,
     refusedJson("reset", 78,
                 "reset refused: it clears the logs of the running proxy (Do You Want to Clear "
                 "Log ?): give --yes to go ahead",
                 "reset")},
    // Nothing runs and the script only clears the screen: the reason says so.
    {"ResetWithoutVariableDataWithoutYes", lineOf(Command::Reset),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) { disk.makeDir("C:\\norvu\\etc"); },
     78,
     "norvuctl: reset refused: the window asks before this reset, although with C:\\norvu\\var "
     "not there its script only clears the screen (Do You Want to Clear Log ?): give --yes to go "
     "ahead\n",
     false,
     refusedJson("reset", 78,
                 "reset refused: the window asks before this reset, although with "
                 "C:\\\\norvu\\\\var not there its script only clears the screen (Do You Want to "
                 "Clear Log ?): give --yes to go ahead",
                 "reset")},
    {"ALinkWithoutAllowLinks", lineOf(Command::Reset, true),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks& links) {
         // --yes is on the line, so the question about the logs is settled and only the link can
         // cause the 78. links.link is the path that the scripted search reports.
         running(disk);
         links.link = "C:\\norvu\\var\\logs\\old";
     },
     78, std::string("norvuctl: ") + linkLine + "\n", false,
     refusedJson("reset", 78,
                 "reset refused: C:\\\\norvu\\\\var\\\\logs\\\\old is a link. norvu.bat may "
                 "delete or overwrite what it points to. Give --allow-links to run it anyway.",
                 "reset")},
    {"ALinkAllowed", lineOf(Command::Reset, true, true),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks& links) {
         // The same machine and link as in the row before; what differs is --allow-links, which
         // turns the refusal into a run.
         running(disk);
         links.link = "C:\\norvu\\var\\logs\\old";
         launcher.exitStatus = 0;
     },
     0, "", true, ranJson("reset", 0)},
    {"AnotherRunIsGoing", lineOf(Command::Uninstall),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         // From this state uninstall would go ahead, as UninstallRuns shows, so the run in
         // progress is the only reason left for the refusal.
         stopped(disk);
         launcher.running = true;
     },
     75,
     "norvuctl: uninstall refused: a run of norvu.bat that a panel or norvuctl started is still "
     "going\n",
     false,
     refusedJson(
         "uninstall", 75,
         "uninstall refused: a run of norvu.bat that a panel or norvuctl started is still going")},
    // Refused before any other check: the state of the installation says nothing while a run
    // changes it.
    {"InstallWhileARunGoesOnOverAnInstallation", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         // With no run going, this state would give 69, because the proxy is installed. Getting 75
         // shows that the check for a run comes first. The next row does the same against the 66
         // of a missing bundle.
         bundle(disk);
         running(disk);
         launcher.running = true;
     },
     75,
     "norvuctl: install refused: a run of norvu.bat that a panel or norvuctl started is still "
     "going\n",
     false,
     refusedJson(
         "install", 75,
         "install refused: a run of norvu.bat that a panel or norvuctl started is still going")},
    {"InstallWhileARunGoesOnWithoutABundle", lineOf(Command::Install),
     [](MemoryDisk&, RecordingLauncher& launcher, ScriptedLinks&) { launcher.running = true; }, 75,
     "norvuctl: install refused: a run of norvu.bat that a panel or norvuctl started is still "
     "going\n",
     false,
     refusedJson(
         "install", 75,
         "install refused: a run of norvu.bat that a panel or norvuctl started is still going")},
    {"NoBundle", lineOf(Command::Install), [](MemoryDisk&, RecordingLauncher&, ScriptedLinks&) {},
     66,
     "norvuctl: install refused: Installation Directory Not Found. (there is no norvu\\sbin in the "
     "working directory)\n",
     false,
     refusedJson("install", 66,
                 "install refused: Installation Directory Not Found. (there is no "
                 "norvu\\\\sbin in the working directory)")},
    {"TheScriptCannotBeWritten", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher&, ScriptedLinks&) {
         // The refusal names the action, because the choice had been made when the write failed.
         // 73 is not among the codes of changesNothing, so the test expects no norvu.bat
         // afterwards, although a pending one was there before.
         bundle(disk);
         disk.failing = {MemoryDisk::Operation::Write};
     },
     73, "norvuctl: install failed: norvu.bat could not be written (File does not exist.)\n", false,
     refusedJson("install", 73,
                 "install failed: norvu.bat could not be written (File does not exist.)",
                 "install")},
    {"AnotherProgramReplacedTheScript", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         // The launcher is called and then finds a script other than the one written. The code is
         // 75, as for a run in progress, but launched is true, so the test expects norvu.bat to be
         // removed rather than left as it was.
         bundle(disk);
         launcher.replaced = true;
     },
     75,
     "norvuctl: install refused: norvu.bat was changed by another program, so nothing was run.\n",
     true,
     refusedJson("install", 75,
                 "install refused: norvu.bat was changed by another program, so nothing was "
                 "run.",
                 "install")},
    {"TheScriptCannotBeStarted", lineOf(Command::Install),
     [](MemoryDisk& disk, RecordingLauncher& launcher, ScriptedLinks&) {
         // The launcher's own words are appended to "Could not start norvu.bat." in both the line
         // and the JSON.
         bundle(disk);
         launcher.failure = "wine was not found on PATH.";
     },
     71, "norvuctl: install failed: Could not start norvu.bat. wine was not found on PATH.\n", true,
     refusedJson("install", 71,
                 "install failed: Could not start norvu.bat. wine was not found on PATH.",
                 "install")},
};

// The codes of a refusal made before anything was written.
bool changesNothing(int code) {
    // The code alone does not settle it: 75 is also given when the script was replaced after being
    // written, and a script may itself end with 75. The caller therefore asks in addition that
    // nothing was launched. 71 and 73 are left out because they arise once the action has begun to
    // write.
    return code == 64 || code == 66 || code == 69 || code == 75 || code == 77 || code == 78;
}

// Stands for a script that somebody else left in norvu.bat's place. Its text differs from what an
// action writes, so that replacing it would show.
constexpr std::string_view pendingScript = "@echo off\r\nrem the operator's own, not yet run\r\n";

class Action : public Session, public ::testing::WithParamInterface<ActionCase> {};

// Each row runs twice: first as text over a pending norvu.bat, where the traces on the disk are
// checked, and then with --json on a fresh machine, where the document is checked.
TEST_P(Action, RunsOrIsRefusedWithItsCodeAndTouchesNothingWhenRefused) {
    const ActionCase& row = GetParam();
    row.setUp(disk, launcher, links);
    // Written after the row's set-up, so that every row meets the same pending script, and before
    // the snapshot, so that a refusal can be held against it.
    disk.makeFile(layout::actionScript, pendingScript);
    // An action that goes ahead has to replace the script in spite of these attributes, while a
    // refused one must not have cleared them in preparation.
    disk.setRaw(layout::actionScript, {.hidden = true, .readOnly = true});
    const auto before = disk.entries();
    bool scriptWhileRunning = false;
    // Called from within the console's wait, the only moment at which the script must exist in a
    // successful run. With no wait the flag stays false, which is what the rows without a run
    // expect.
    console.whileWaiting = [&] { scriptWhileRunning = disk.exists(layout::actionScript); };

    EXPECT_EQ(run(row.line), row.code);
    EXPECT_EQ(console.errors, row.errors);
    EXPECT_EQ(console.output, "");
    EXPECT_EQ(launcher.launched.size(), row.launched ? 1U : 0U);
    // Both reset and uninstall work on the installed tree, so they look for links there before
    // their script deletes anything. Install is left out, so this makes no demand on what it
    // searches.
    if (row.launched && row.line.command != Command::Install) {
        EXPECT_EQ(links.walked.back(), "C:\\norvu");
    }
    // Takes the two failures at launch out of launched. In TheScriptCannotBeStarted, for example,
    // launched is true but failure is not empty, so ran is false and no wait may have happened.
    const bool ran = row.launched && launcher.failure.empty() && !launcher.replaced;
    EXPECT_EQ(console.waited, ran ? std::vector<std::intptr_t>{1} : std::vector<std::intptr_t>{});
    EXPECT_EQ(scriptWhileRunning, ran) << "the run reads its script until it ends";
    EXPECT_EQ(console.launches, 0);
    // A refusal before any write must leave the pending script in place; in all other cases,
    // failed launches included, no norvu.bat may remain.
    if (changesNothing(row.code) && !row.launched) {
        EXPECT_EQ(disk.entries(), before) << "the pending norvu.bat was touched";
        EXPECT_TRUE(disk.changes.empty());
    } else {
        EXPECT_FALSE(disk.exists(layout::actionScript)) << "norvu.bat is removed afterwards";
    }

    // A machine of its own, because the first run may have changed the disk and has filled the
    // console. No pending script is put on it, so the JSON run also covers the plain case.
    Machine json;
    row.setUp(json.disk, json.launcher, json.links);
    EXPECT_EQ(json.run(withJson(row.line)), row.code);
    EXPECT_EQ(json.console.output, row.json);
    EXPECT_EQ(json.console.errors, row.errors);
    EXPECT_EQ(schemaViolations({json.console.output}), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Action, ::testing::ValuesIn(actionCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every action, install too, is refused for the reason that holds for all of them, and none
// touches the installation.
TEST_F(Session, EveryActionIsRefusedWhenTheBundleIsTheInstallation) {
    for (const Command command : {Command::Install, Command::Reset, Command::Uninstall}) {
        // A disk for each command, so that a change made by one could not be hidden in the state
        // the next one starts from.
        MemoryDisk here;
        bundleIsInstallation(here);
        const auto before = here.entries();
        // Empties the collected text, since errors is compared whole for each command and would
        // otherwise still hold the refusal of the previous one.
        console = {};
        // --yes and --allow-links are both given, so neither of the refusals they lift can stand
        // in for the expected one. Over this installed proxy install would get 69 in any case, so
        // it is the text below that tells the reasons apart.
        EXPECT_EQ(
            runPanelSession(lineOf(command, true, true), console, {here, here, launcher, links}),
            69);
        EXPECT_EQ(console.errors,
                  "norvuctl: " + std::string(CommandLine::nameOf(command)) +
                      " refused: The folder norvu here is C:\\norvu itself: start "
                      "the panel from the folder that holds the files to install.\n");
        EXPECT_EQ(here.entries(), before);
        EXPECT_EQ(here.changes, std::vector<std::string>{});
    }
    EXPECT_TRUE(launcher.launched.empty());
}

// ---- the dry run

class DryRun : public Session, public ::testing::WithParamInterface<testing::GoldenScript> {};

// Each golden script comes with the findings under which it is written. The test builds a disk on
// which those findings hold, then checks that the dry run prints the script to the byte, raw and
// within JSON.
TEST_P(DryRun, PrintsTheBytesTheActionWouldWriteAndChangesNothing) {
    const testing::GoldenScript& script = GetParam();
    // Stands for the remaining kind: install and the reset that may be a start each replace it
    // below.
    Command command = Command::Uninstall;
    if (script.kind == ScriptKind::Install) {
        command = Command::Install;
        bundle(disk);
    } else {
        // This directory alone makes the proxy count as installed. The two findings are then added
        // one by one, so that a reset script for missing variable data gets a disk that really
        // lacks it.
        disk.makeDir("C:\\norvu\\etc");
        if (script.kind == ScriptKind::ResetOrStart) {
            command = Command::Reset;
        }
        if (script.findings.variableDataFound) {
            disk.makeDir("C:\\norvu\\var\\logs");
        }
        if (script.findings.pidFileFound) {
            disk.makeFile(layout::pidFile, "42");
        }
    }
    // A dry run must neither overwrite nor remove a script that is waiting to be run.
    disk.makeFile(layout::actionScript, pendingScript);
    const auto before = disk.entries();

    // --yes is given because a dry run gets the same refusals as the action, and resetting a
    // running proxy would otherwise end in 78.
    EXPECT_EQ(run(lineOf(command, true, false, false, true)), 0);
    EXPECT_EQ(console.output, script.bytes);
    EXPECT_EQ(console.errors, "");
    EXPECT_EQ(disk.entries(), before);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());

    Machine json;
    // Copied after the first run, which the checks above have shown to leave the disk unchanged,
    // so both forms of the dry run see the same state.
    json.disk = disk;
    EXPECT_EQ(json.run(lineOf(command, true, false, true, true)), 0);
    std::string bytes;
    for (const char c : script.bytes) {
        // Turns the script into JSON's escapes: a line "cls" with its carriage return and line
        // feed becomes cls\r\n in visible characters. Only these three characters are handled, so
        // a golden script with a double quote or another control character would need a case of
        // its own here.
        bytes += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    }
    const std::string name(CommandLine::nameOf(command));
    // Start and reset share one kind and one command, so the script's name is what tells them
    // apart. "command" is reset for both, while "action" is start for the former.
    const bool startsOnly = std::string_view(script.name).starts_with("Start");
    EXPECT_EQ(json.console.output,
              jsonOf(ActionJson{.command = name,
                                .action = jsonText(startsOnly ? "start" : name),
                                .dryRun = true,
                                .script = jsonText(bytes)}));
    EXPECT_EQ(schemaViolations({json.console.output}), "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, DryRun, ::testing::ValuesIn(testing::goldenScripts()),
                         [](const auto& row) { return std::string(row.param.name); });

// The dry run makes the same checks as the action, so a script can learn beforehand that it needs
// --yes. Nothing goes to standard output, and a caller that redirects it does not take a message
// for script bytes.
TEST_F(Session, ADryRunGivesTheRefusalTheActionWouldGet) {
    running(disk);
    disk.makeFile(layout::actionScript, pendingScript);
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(Command::Reset, false, false, false, true)), 78);
    EXPECT_EQ(console.output, "");
    // The start is enough here, as the full wording is pinned by the row
    // ResetWhileRunningWithoutYes.
    EXPECT_TRUE(console.errors.starts_with("norvuctl: reset refused: it clears the logs"))
        << console.errors;
    EXPECT_EQ(disk.entries(), before);
}

TEST_F(Session, ATimeoutLeavesTheRunGoingWithItsScriptAndSaysSo) {
    bundle(disk);
    console.runEnds = false;
    // Once the bound has passed, the launcher must report the run as still going, as it would for
    // a real script that outlives the wait. The script on the disk then belongs to that run.
    console.whileWaiting = [&] { launcher.running = true; };
    CommandLine line = lineOf(Command::Install, false, false, true);
    line.timeout = std::chrono::seconds(5);

    EXPECT_EQ(run(line), 75);
    // One wait, with exactly the bound from the command line.
    EXPECT_EQ(console.bounds, std::vector<std::optional<std::chrono::seconds>>{line.timeout});
    const std::string why =
        "install: stopped waiting after 5 s (--timeout); the run of "
        "norvu.bat goes on";
    EXPECT_EQ(console.errors, "norvuctl: " + why + "\n");
    // "ran" is true because the script did start, and its exit code is null because it has not
    // ended. For the same reason the 75 stands under "error" and not under "refusal", which is for
    // actions that started nothing.
    EXPECT_EQ(console.output, jsonOf(ActionJson{.command = "install",
                                                .action = jsonText("install"),
                                                .ran = true,
                                                .error = faultJson(75, why)}));
    EXPECT_EQ(schemaViolations({console.output}), "");
    EXPECT_TRUE(disk.exists(layout::actionScript)) << "the run still reads its script";
}

TEST_F(Session, TheScriptOfAnotherRunStaysInPlace) {
    stopped(disk);
    disk.makeFile(layout::actionScript, "the other run's lines");
    launcher.running = true;

    EXPECT_EQ(run(lineOf(Command::Reset)), 75);
    // The content is compared, not just the presence: a norvu.bat overwritten by this reset would
    // still exist, and the other run would go on reading the wrong lines.
    EXPECT_EQ(disk.read(layout::actionScript), "the other run's lines");
    EXPECT_TRUE(launcher.launched.empty());
}

// A run that its script did not end failed: its line, its code (the status the system gave in its
// place, else 1) and its JSON say so, whatever that status.
TEST_F(Session, ARunEndedFromOutsideIsAFailure) {
    // The code must not be 0 for a run that was cut off. No status gives 1, a status of 0 also
    // gives 1 while the JSON keeps the 0 as it was reported, and 137 is passed on unchanged.
    const struct {
        std::optional<int> status;
        int code;
        std::string exitCode;  // in the JSON
    } cases[] = {
        {std::nullopt, 1, "null"},
        {0, 1, "0"},
        {137, 137, "137"},
    };
    for (const auto& row : cases) {
        Machine machine;
        bundle(machine.disk);
        // The message is built from these parts: the signal's name KILL becomes SIGKILL in the
        // text, and cmd.exe is named as what was killed.
        machine.launcher.end = RunEnd{RunEnd::Kind::Killed, row.status, 9, "KILL", "cmd.exe"};
        EXPECT_EQ(machine.run(withJson(lineOf(Command::Install))), row.code);
        EXPECT_EQ(
            machine.console.errors,
            "norvuctl: norvu.bat did not end by its own exit: cmd.exe was killed (SIGKILL).\n");
        EXPECT_EQ(machine.console.output,
                  jsonOf(ActionJson{.command = "install",
                                    .action = jsonText("install"),
                                    .ran = true,
                                    .exitCode = row.exitCode,
                                    .endCause = jsonText("cmd.exe was killed (SIGKILL)")}));
        EXPECT_EQ(schemaViolations({machine.console.output}), "");
        // The run is over, however it ended, so nothing reads the script any more and it goes.
        EXPECT_FALSE(machine.disk.exists(layout::actionScript));
    }
}

// The script written by the click is not there for Apply: another program's doing, not a write
// that failed.
TEST_F(Session, AScriptTakenAwayBeforeItsRunGives75) {
    bundle(disk);
    // Makes the test for the script's presence fail after the write has succeeded, which looks to
    // the session as if the file had been taken away, with no second program in the test. The
    // outcome is 75, not the 73 of a failed write.
    disk.failing = {MemoryDisk::Operation::PlainTest};
    EXPECT_EQ(run(withJson(lineOf(Command::Install))), 75);
    // Holds no backslash or quote, so the same string serves for the line and, unescaped, for the
    // JSON.
    const std::string why =
        "install refused: File does not exist. (another program took away norvu.bat after it was "
        "written)";
    EXPECT_EQ(console.errors, "norvuctl: " + why + "\n");
    EXPECT_EQ(console.output, refusedJson("install", 75, why, "install"));
    EXPECT_EQ(schemaViolations({console.output}), "");
    EXPECT_TRUE(launcher.launched.empty());
}

// Another actor claimed a run between this click and its launch.
TEST_F(Session, ALaunchRefusedForAnotherRunGives75) {
    bundle(disk);
    // Unlike launcher.running, this lets the first check for another run pass and has the launch
    // itself refused, the gap between the two being where another actor can slip in.
    launcher.claimedByAnother = true;
    EXPECT_EQ(run(lineOf(Command::Install)), 75);
    EXPECT_EQ(console.errors,
              "norvuctl: install refused: a run of norvu.bat that a panel or norvuctl started is "
              "still going\n");
    // The launch was attempted once and not repeated, and since it gave no run there was nothing
    // to wait for.
    EXPECT_EQ(launcher.launched.size(), 1U);
    EXPECT_TRUE(console.waited.empty());
}

// Another actor holds the installation: refused before anything is looked at or written.
TEST_F(Session, AnInstallationClaimedByAnotherGives75BeforeAnyCheck) {
    running(disk);
    // The installation cannot be reserved. Over this running proxy an install would be refused
    // with 69 if its state were looked at, so the 75 shows that the reservation comes first.
    launcher.refusesReserve = true;
    EXPECT_EQ(run(lineOf(Command::Install)), 75);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());
}

// The claim taken first is the one the launch uses, and it goes at the end whatever happened.
TEST_F(Session, TheInstallationIsClaimedOnceAndGivenUp) {
    bundle(disk);
    launcher.exitStatus = 0;
    EXPECT_EQ(run(lineOf(Command::Install)), 0);
    // Lower bounds only: reserving again while the claim is held is allowed, but a session that
    // never claimed, or never gave up its claim, fails here. The single launch below is exact.
    EXPECT_GE(launcher.reserves, 1);
    EXPECT_GE(launcher.releases, 1);
    EXPECT_EQ(launcher.launched.size(), 1U);
}

// The dry pass before an action walks the installation for links; the real pass an instant later
// takes its answer, rather than walk a tree of many log files a second time, and acts on it.
TEST_F(Session, AnActionWalksTheInstallationForLinksOnce) {
    // Both answers are tried, because a path found has to be carried over from the dry pass just
    // as much as the finding that there is none. In the second round the flag also serves as
    // --allow-links, so the action goes ahead.
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link, allowed" : "no link");
        Machine machine;
        running(machine.disk);
        machine.launcher.exitStatus = 0;
        if (link) {
            machine.links.link = "C:\\norvu\\var\\logs\\elsewhere";
        }
        // The exit code is covered by the action table. This test looks only at how often the tree
        // was searched.
        static_cast<void>(machine.run(lineOf(Command::Reset, true, link)));
        // Exactly one entry: a second search by the real pass would add another, even if it found
        // the same.
        EXPECT_EQ(machine.links.walked, std::vector<std::string>{"C:\\norvu"});
        EXPECT_EQ(machine.launcher.launched.size(), 1U);
    }
}

TEST_F(Session, ARunGoingIsToldBeforeTheMissingAdministratorRights) {
    // Both reasons to refuse hold at once, so the code shows which check comes first: 75 for the
    // run, not 77 for the rights. The advice to use an elevated prompt would not help while the
    // other run goes on.
    bundle(disk);
    console.isElevated = false;
    launcher.running = true;
    EXPECT_EQ(run(lineOf(Command::Install)), 75);
    EXPECT_TRUE(disk.changes.empty());
}

TEST_F(Session, AnActionWithoutAdministratorRightsTouchesNothing) {
    bundle(disk);
    console.isElevated = false;
    // Taken once the bundle is there, so that install would succeed but for the rights, and the
    // whole disk can be compared afterwards.
    const auto before = disk.entries();

    EXPECT_EQ(run(lineOf(Command::Install)), 77);
    EXPECT_EQ(console.errors,
              "norvuctl: install needs administrator rights: run it from an elevated prompt\n");
    EXPECT_EQ(disk.entries(), before);
    EXPECT_TRUE(disk.changes.empty());
    EXPECT_TRUE(launcher.launched.empty());
}

// The shell's code for a signal, and a system error's code, read as the window's box reads them.
TEST_F(Session, AFailedRunsCodeReadsAsInTheWindow) {
    const struct {
        int status;
        std::string line;
    } cases[] = {
        {130, "norvuctl: norvu.bat ended with exit code 130.\n"},
        {static_cast<int>(0xC000013AU),
         "norvuctl: norvu.bat ended with exit code -1073741510 (0xC000013A).\n"},
    };
    for (const auto& row : cases) {
        Machine machine;
        bundle(machine.disk);
        machine.launcher.exitStatus = row.status;
        EXPECT_EQ(machine.run(lineOf(Command::Install)), row.status);
        EXPECT_EQ(machine.console.errors, row.line);
    }
}

// Whatever the script's own code, a run cut short is said to be, with the signal's code, and its
// script goes as after any run; a signal that came before the launch starts no run, and the script
// the click wrote goes too.
TEST_F(Session, AnInterruptedActionGivesTheSignalsCodeAndRemovesTheScript) {
    // In both rows the script's own status would be 0, so a session that looked at that first
    // would report success.
    const struct {
        const char* name;
        bool beforeTheLaunch;  // the signal came before the launch, else while the run was waited
        Interruption by;
        std::string why;
    } cases[] = {
        {"WhileWaited",
         false,
         {130, "SIGINT"},
         "install was interrupted by SIGINT; its run of norvu.bat has ended."},
        {"BeforeTheLaunch",
         true,
         {143, "SIGTERM"},
         "install was interrupted by SIGTERM; no run of norvu.bat was started."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Machine machine;
        // The bundle is there and the rights are given, so the signal is the only thing that can
        // stop this install.
        bundle(machine.disk);
        machine.launcher.exitStatus = 0;
        (row.beforeTheLaunch ? machine.console.signalled : machine.console.interrupted) = row.by;
        EXPECT_EQ(machine.run(withJson(lineOf(Command::Install))), row.by.exitCode);
        EXPECT_EQ(machine.console.errors, "norvuctl: " + row.why + "\n");
        // One fault for both rows. It is a refusal if no run was started and an error if one was,
        // and the other member stays null.
        const std::string fault = faultJson(row.by.exitCode, row.why);
        // "exitCode" is null in both rows, even for the run that ended with 0: the outcome is the
        // signal's, and a 0 beside it could be read as a success.
        EXPECT_EQ(machine.console.output,
                  jsonOf(ActionJson{.command = "install",
                                    .action = jsonText("install"),
                                    .ran = !row.beforeTheLaunch,
                                    .refusal = row.beforeTheLaunch ? fault : "null",
                                    .error = row.beforeTheLaunch ? "null" : fault}));
        EXPECT_EQ(schemaViolations({machine.console.output}), "");
        EXPECT_EQ(machine.launcher.launched.size(), row.beforeTheLaunch ? 0U : 1U);
        EXPECT_EQ(machine.console.waited.size(), row.beforeTheLaunch ? 0U : 1U);
        EXPECT_FALSE(machine.disk.exists(layout::actionScript));
    }
}

// A signal that came while status looked is said in place of the status.
TEST_F(Session, ASignalDuringStatusIsSaidInItsPlace) {
    bundle(disk);
    // Set as signalled, because status waits for no run and so the console's answer from after a
    // wait does not come into play.
    console.signalled = Interruption{143, "SIGTERM"};
    EXPECT_EQ(run(withJson(lineOf(Command::Status))), 143);
    EXPECT_EQ(console.errors, "norvuctl: status was interrupted by SIGTERM.\n");
    // Only the start of the error is pinned: the kind, the command and the code. The rest of the
    // document is left to the schema check.
    EXPECT_NE(console.output.find(R"("kind":"error","command":"status","error":{"code":143,)"),
              std::string::npos)
        << console.output;
    EXPECT_EQ(schemaViolations({console.output}), "");
}

// A reset that finds the proxy stopped is the Start action, and its result carries the service
// manager's word after the run, whether the service then runs or stopped again at once.
TEST_F(Session, AResetThatOnlyStartsIsTheStartActionWithTheManagersWordAfterIt) {
    // The scripted manager gives the same word before and after the run. In the first row it says
    // running from the outset, and the action is still start, which shows that the missing pid
    // file and not the manager decides between start and reset.
    const struct {
        ServiceWord after;
        int code;
        std::string shortfalls;
    } cases[] = {
        {word(ServiceState::Running), 0, "[]"},
        {word(ServiceState::Stopped, 1066, 42), 65,
         R"(["The service norvu is stopped: service-specific error 42."])"},
    };
    for (const auto& row : cases) {
        Machine machine;
        stopped(machine.disk);
        machine.launcher.exitStatus = 0;
        // Without this the session gets no manager to ask, and "service" would be null.
        machine.asksService = true;
        machine.service.word = row.after;
        EXPECT_EQ(machine.run(withJson(lineOf(Command::Reset))), row.code);
        // "exitCode" is the script's 0 in both rows. In the second norvuctl itself exits with 65,
        // because the script ended well but the service did not stay up, and the shortfall says
        // so.
        EXPECT_EQ(machine.console.output,
                  jsonOf(ActionJson{.command = "reset",
                                    .action = jsonText("start"),
                                    .ran = true,
                                    .exitCode = "0",
                                    .shortfalls = row.shortfalls,
                                    .service = serviceJson(row.after.state, row.after.win32ExitCode,
                                                           row.after.serviceExitCode)}));
        EXPECT_EQ(schemaViolations({machine.console.output}), "");
    }
}

// norvuctl breaking down in a command still gives its one document, of the kind "error".
TEST_F(Session, AFailureOfNorvuctlItselfIsOneErrorDocument) {
    // Passed to runPanelSession directly, since Machine's run can hand over only its own scripted
    // service.
    class Failing : public ServiceStatus {
    public:
        [[nodiscard]] ServiceWord query(std::string_view /*name*/) override {
            // Any exception will do; what counts is that its text reaches both the line and the
            // document, with 70 as the code, and that it does not leave runPanelSession.
            throw std::runtime_error("the manager broke down");
        }
    } failing;
    running(disk);
    EXPECT_EQ(runPanelSession(withJson(lineOf(Command::Status)), console,
                              {disk, disk, launcher, links, &failing}),
              70);
    EXPECT_EQ(console.errors, "norvuctl: the manager broke down\n");
    // Compared whole, with the final line end: no part of a status document may have been written
    // before the failure.
    EXPECT_EQ(console.output,
              "{\"schemaVersion\":1,\"kind\":\"error\",\"command\":\"status\",\"error\":{"
              "\"code\":70,\"text\":\"the manager broke down\"}}\n");
    EXPECT_EQ(schemaViolations({console.output}), "");
}

// ---- ensure

using Desired = CommandLine::Desired;

// A machine with the service manager's word: `before` when ensure looks, and what the run
// leaves.
struct ManagedMachine : Machine {
    // Hides Machine's run and passes the manager in every call, since ensure decides by its word
    // and would have nothing to go by without one. The choice is made by the static type, so these
    // tests have to hold a ManagedMachine.
    int run(const CommandLine& line) {
        return runPanelSession(line, console, {disk, disk, launcher, links, &service});
    }

    // Hides the member of the same name in Machine. Tests set the word here, and run above passes
    // this one.
    testing::ScriptedService service;
};

struct EnsureCase {
    const char* name;
    std::function<void(MemoryDisk&)> setUp;
    // Set apart from the disk, so that a row can have the two contradict each other, as with a pid
    // file left behind by a stopped service.
    ServiceState before;  // what the service manager says when ensure looks
    Desired desired;
    bool yes;
    int code;
    const char* action;  // the action ensure takes or would take; nullptr when none
    // Can be false although an action is named: in LeftPidFileToRunning a reset is what ensure
    // would do, but it is refused for want of --yes.
    bool runs;           // whether it launches a script
    std::string errors;  // standard error, exactly
};

void PrintTo(const EnsureCase& row, std::ostream* out) {
    *out << row.name;
}

// Enough to count as installed, but a reset in this state only clears the screen, so it cannot
// bring the service up.
void installedWithoutVar(MemoryDisk& disk) {
    disk.makeDir("C:\\norvu\\etc");
}

// Rows with code 0 and no action are those where the state already holds. The refusals with 69 are
// the states from which no action on offer leads to the desired one, and --yes does not help
// there, as NoVarToRunning shows.
const std::vector<EnsureCase> ensureCases = {
    {"NotInstalledToInstalled", bundle, ServiceState::Absent, Desired::Installed, false, 0,
     "install", true, ""},
    {"StoppedToInstalled", stopped, ServiceState::Stopped, Desired::Installed, false, 0, nullptr,
     false, ""},
    {"NotInstalledToRunning", bundle, ServiceState::Absent, Desired::Running, false, 0, "install",
     true, ""},
    {"RunningToRunning", running, ServiceState::Running, Desired::Running, false, 0, nullptr, false,
     ""},
    // The manager's word, not the pid file: a running service without one holds the state.
    {"RunningWithoutPidFileToRunning", stopped, ServiceState::Running, Desired::Running, false, 0,
     nullptr, false, ""},
    {"StoppedToRunning", stopped, ServiceState::Stopped, Desired::Running, false, 0, "start", true,
     ""},
    {"LeftPidFileToRunning", running, ServiceState::Stopped, Desired::Running, false, 78, "reset",
     false,
     "norvuctl: ensure running refused: the service norvu is stopped, but its pid file is "
     "there, "
     "so the window offers a reset that clears the logs (Do You Want to Clear Log ?): give "
     "--yes "
     "to go ahead\n"},
    {"LeftPidFileToRunningWithYes", running, ServiceState::Stopped, Desired::Running, true, 0,
     "reset", true, ""},
    {"NoVarToRunning", installedWithoutVar, ServiceState::Stopped, Desired::Running, true, 69,
     nullptr, false,
     "norvuctl: ensure running refused: C:\\norvu\\var is not there, so the reset the window "
     "offers only clears the screen and cannot start the service\n"},
    // Started from drive C:'s root, the reason that holds for every action is the one given.
    {"BundleIsInstallationToRunning", bundleIsInstallation, ServiceState::Stopped, Desired::Running,
     false, 69, "reset", false,
     "norvuctl: reset refused: The folder norvu here is C:\\norvu itself: start the panel from "
     "the folder that holds the files to install.\n"},
    {"ManagerNotAskedToRunning", stopped, ServiceState::Unknown, Desired::Running, false, 69,
     nullptr, false,
     "norvuctl: ensure running refused: the service manager could not be asked: sc gave no "
     "answer\n"},
    {"StartPendingToRunning", stopped, ServiceState::StartPending, Desired::Running, false, 75,
     nullptr, false,
     "norvuctl: ensure running refused: the service norvu is start pending; try again once it "
     "has "
     "settled\n"},
    {"RunningToAbsent", running, ServiceState::Running, Desired::Absent, false, 0, "uninstall",
     true, ""},
    {"NotInstalledToAbsent", bundle, ServiceState::Absent, Desired::Absent, false, 0, nullptr,
     false, ""},
    // Without C:\norvu\etc the window offers no Uninstall for what is left.
    {"LeftTreeToAbsent", [](MemoryDisk& disk) { disk.makeDir("C:\\norvu\\var"); },
     ServiceState::Absent, Desired::Absent, false, 69, nullptr, false,
     "norvuctl: ensure absent refused: C:\\norvu is still there, but without C:\\norvu\\etc "
     "the "
     "proxy is not installed and uninstall is not offered\n"},
    {"LeftServiceToAbsent", bundle, ServiceState::Stopped, Desired::Absent, false, 69, nullptr,
     false,
     "norvuctl: ensure absent refused: the service norvu is stopped, but without "
     "C:\\norvu\\etc "
     "the proxy is not installed and uninstall is not offered\n"},
};

class Ensure : public ::testing::TestWithParam<EnsureCase> {};

// Each row twice: a dry run says the action and the change and touches nothing; then ensure
// runs that action, and the check after it (the run made the state hold) gives 0.
TEST_P(Ensure, TakesTheOneActionForTheStateOrNoneAndSaysWhetherItChanged) {
    const EnsureCase& row = GetParam();
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "for real");
        // Made anew for each pass, so that the real run starts from the row's state and its
        // console holds only its own text.
        ManagedMachine machine;
        row.setUp(machine.disk);
        machine.service.word.state = row.before;
        if (row.before == ServiceState::Unknown) {
            // Only a manager that could not be asked gives a reason, and the refusal repeats it at
            // the end of its line.
            machine.service.word.reason = "sc gave no answer";
        }
        machine.launcher.exitStatus = 0;
        MemoryDisk& disk = machine.disk;
        // What the action's script does to the machine.
        machine.console.whileWaiting = [&] {
            // Reached through the wait, and so only in a real run that was launched. In a dry run
            // and in the rows without a run the machine stays as the row set it up.
            if (row.desired == Desired::Absent) {
                // Both have to go: the rows LeftTreeToAbsent and LeftServiceToAbsent show that a
                // tree or a service left on its own does not count as absent.
                disk.erase("C:\\norvu");
                machine.service.word = ServiceWord{ServiceState::Absent};
            } else {
                // Serves installed and running alike: the directory makes the first hold and the
                // manager's word the second, which is what ensure checks after the run.
                disk.makeDir("C:\\norvu\\etc");
                machine.service.word = ServiceWord{ServiceState::Running};
            }
        };
        const auto before = disk.entries();
        CommandLine line = withJson(lineOf(Command::Ensure, row.yes, false, false, dryRun));
        line.desired = row.desired;

        // The same code and the same line on standard error are expected in both passes, so a dry
        // run can be relied on to foretell a refusal.
        EXPECT_EQ(machine.run(line), row.code);
        EXPECT_EQ(machine.console.errors, row.errors);
        // Leaves dryRun out on purpose: a dry run says "changed":true for a change it would make.
        // Only "ran" tells whether it was made.
        const bool changed = row.runs && row.code == 0;
        const std::string action =
            row.action != nullptr ? "\"" + std::string(row.action) + "\"" : "null";
        // Only the start of the document is compared, up to "ran". NotInstalledToInstalled, for
        // instance, gives "action":"install","desired":"installed","changed":true, with "ran"
        // false in the dry run and true in the real one.
        EXPECT_TRUE(machine.console.output.starts_with(
            "{\"schemaVersion\":1,\"kind\":\"action\",\"command\":\"ensure\",\"action\":" + action +
            ",\"desired\":\"" + std::string(CommandLine::nameOf(row.desired)) + "\",\"changed\":" +
            (changed ? "true" : "false") + ",\"dryRun\":" + (dryRun ? "true" : "false") +
            ",\"ran\":" + (changed && !dryRun ? "true" : "false")))
            << machine.console.output;
        EXPECT_EQ(schemaViolations({machine.console.output}), "");
        EXPECT_EQ(machine.launcher.launched.size(), row.runs && !dryRun ? 1U : 0U);
        // Where a script ran, the hook has changed the disk by design; everywhere else it must be
        // as it was.
        if (dryRun || !row.runs) {
            EXPECT_EQ(disk.entries(), before);
        }
        // No script was put there beforehand, so this covers both a dry run that wrote one and a
        // real run that left one behind.
        EXPECT_FALSE(disk.exists(layout::actionScript));
    }
}

INSTANTIATE_TEST_SUITE_P(States, Ensure, ::testing::ValuesIn(ensureCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The run guard first, as for the actions: while a run goes on, ensure is refused even where
// the state holds, for it may not hold when that run ends.
TEST(EnsureSession, ARunGoingRefusesEnsureBeforeItLooks) {
    ManagedMachine machine;
    // The disk and the manager agree that the proxy is running, so without the run in progress
    // this would be a plain 0.
    running(machine.disk);
    machine.service.word.state = ServiceState::Running;
    machine.launcher.running = true;
    CommandLine line = lineOf(Command::Ensure);
    line.desired = Desired::Running;
    EXPECT_EQ(machine.run(line), 75);
    EXPECT_EQ(machine.console.errors,
              "norvuctl: ensure running refused: a run of norvu.bat that a panel or norvuctl "
              "started is still going\n");
    // Without --json ensure prints its two lines even when it is refused, and the reason goes to
    // standard error.
    EXPECT_EQ(machine.console.output, "ensure running: nothing run\nchanged: false\n");
    // The refusal comes before the manager is asked, whose answer could be out of date by the end
    // of the other run.
    EXPECT_TRUE(machine.service.asked.empty());
}

// Administrator rights are asked for only when an action is to run; --timeout bounds its wait,
// and the text says what ran.
TEST(EnsureSession, RightsOnlyForAnActionAndTheTimeoutForItsRun) {
    ManagedMachine holds;
    running(holds.disk);
    holds.service.word.state = ServiceState::Running;
    // The state already holds, so the missing rights must not matter, and the code is 0. The
    // second machine lacks them as well, but there a start is needed and the code is 77.
    holds.console.isElevated = false;
    CommandLine line = lineOf(Command::Ensure);
    line.desired = Desired::Running;
    EXPECT_EQ(holds.run(line), 0);
    EXPECT_EQ(holds.console.output,
              "ensure running: the state holds, nothing to run\nchanged: false\n");

    ManagedMachine unelevated;
    stopped(unelevated.disk);
    unelevated.service.word.state = ServiceState::Stopped;
    unelevated.console.isElevated = false;
    EXPECT_EQ(unelevated.run(line), 77);
    EXPECT_TRUE(unelevated.launcher.launched.empty());

    ManagedMachine starts;
    stopped(starts.disk);
    starts.service.word.state = ServiceState::Stopped;
    // Plays the part of the started service: the check after the run asks the manager again and
    // has to find it running for the code to be 0.
    starts.console.whileWaiting = [&] { starts.service.word.state = ServiceState::Running; };
    starts.launcher.exitStatus = 0;
    // Set only now, as the two machines before start no run that it could bound.
    line.timeout = std::chrono::seconds(5);
    EXPECT_EQ(starts.run(line), 0);
    EXPECT_EQ(starts.console.bounds,
              std::vector<std::optional<std::chrono::seconds>>{std::chrono::seconds(5)});
    // The text names the action taken, start, and not the command reset that would have led to it.
    EXPECT_EQ(starts.console.output, "ensure running: ran start\nchanged: true\n");
}

}  // namespace
}  // namespace norvu
