/*
 * Decides whether an actor may start a run, and tells whether one goes on, through one small file:
 * it is opened, usually locked, read and parsed, and the process its entry names is looked for.
 * claim() hands the open, locked file to the Claim it returns, so the run must be started and
 * stored while that object lives. clear() later empties the record.
 */
#include "platform/run_record.h"

#include <charconv>
#include <chrono>
#include <thread>
#include <utility>

namespace norvu {

namespace {

// An actor holds the lock only while it checks the record, starts its run and stores it: well
// under a second even on a loaded machine. One held longer is an actor stuck in a claim, which
// still counts as a run being started.
constexpr auto lockWait = std::chrono::seconds(2);
constexpr auto lockRetry = std::chrono::milliseconds(2);

}  // namespace

RunRecord::Claim::Claim(ClaimOutcome outcome, std::string reason, std::intptr_t file)
    : outcome_(outcome), reason_(std::move(reason)), file_(file) {}

// The source is left with noFile, so of the two destructors only one closes the file and releases
// the lock.
RunRecord::Claim::Claim(Claim&& other) noexcept
    : outcome_(other.outcome_),
      reason_(std::move(other.reason_)),
      file_(std::exchange(other.file_, noFile)) {}

RunRecord::Claim::~Claim() {
    if (file_ != noFile) {
        closeFile(file_);
    }
}

// False without a successful claim or when writing fails. The lock stays held either way, until
// the claim is destroyed.
bool RunRecord::Claim::store(const RunEntry& entry) {
    return outcome_ == ClaimOutcome::Claimed && replaceContent(file_, entry.text());
}

RunRecord::RunRecord(RecordFolder directory) : directory_(std::move(directory)) {}

RunRecord::Claim RunRecord::claim() const {
    std::string why;
    const std::intptr_t file =
        directory_.empty() ? noFile : openFile(directory_, Access::Write, why);
    if (file == noFile) {
        return {ClaimOutcome::Unusable,
                why.empty() ? "There is no safe place to record the run." : why, noFile};
    }
    if (!lockSoon(file, Access::Write)) {
        closeFile(file);
        return {ClaimOutcome::RunGoing, {}, noFile};
    }
    const std::optional<std::string> text = readFile(file);
    // A failed read is not taken for an empty record: it could hide a live run, so the claim is
    // refused.
    if (!text) {
        closeFile(file);
        return {ClaimOutcome::Unusable, "The record of the run going on cannot be read.", noFile};
    }
    const std::optional<RunEntry> entry = RunEntry::parse(*text);
    if (entry && live(*entry)) {
        closeFile(file);
        return {ClaimOutcome::RunGoing, {}, noFile};
    }
    // The file goes over still locked; closing it here would let another actor in before store().
    return {ClaimOutcome::Claimed, {}, file};
}

bool RunRecord::running() const {
    std::string why;
    const std::intptr_t file =
        directory_.empty() ? noFile : openFile(directory_, Access::Read, why);
    if (file == noFile) {
        return false;
    }
    // Readers share the lock, so only a claim or a clear in progress can hold this up.
    if (!lockSoon(file, Access::Read)) {
        closeFile(file);
        return true;
    }
    const std::optional<std::string> text = readFile(file);
    closeFile(file);
    const std::optional<RunEntry> entry = text ? RunEntry::parse(*text) : std::nullopt;
    return entry && live(*entry);
}

std::optional<RecordedRun> RunRecord::recordedRun() const {
    std::string why;
    const std::intptr_t file =
        directory_.empty() ? noFile : openFile(directory_, Access::Read, why);
    if (file == noFile) {
        return std::nullopt;
    }
    // Read without the lock, so this never waits, but it may meet a record that is just being
    // rewritten.
    const std::optional<std::string> text = readFile(file);
    closeFile(file);
    const std::optional<RunEntry> entry = text ? RunEntry::parse(*text) : std::nullopt;
    const auto process = entry ? livingProcess(*entry) : std::nullopt;
    if (!process) {
        return std::nullopt;
    }
    return RecordedRun{fileNameIn(directory_), process->second,
                       process->first == RunClock::Windows};
}

void RunRecord::clear(const RunEntry& entry) const {
    std::string why;
    const std::intptr_t file =
        directory_.empty() ? noFile : openFile(directory_, Access::Write, why);
    if (file == noFile) {
        return;
    }
    if (lockSoon(file, Access::Write)) {
        const std::optional<std::string> text = readFile(file);
        // Compared under the lock, since another actor may have stored its own run meanwhile. The
        // file is emptied, not deleted, so actors that have it open still lock the same one.
        if (text && RunEntry::parse(*text) == entry) {
            static_cast<void>(replaceContent(file, {}));
        }
    }
    closeFile(file);
}

bool RunRecord::lockSoon(std::intptr_t file, Access access) {
    const auto limit = std::chrono::steady_clock::now() + lockWait;
    while (!tryLock(file, access)) {
        // Checked after a failed try, so the lock is asked for at least once.
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(lockRetry);
    }
    return true;
}

std::optional<std::uint64_t> RunRecord::startTimeInStat(std::string_view stat) {
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields are
    // counted from the last ")". The start time is field 22, the state field 3.
    const std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = stat.substr(close + 1);
    std::string_view field;
    // For "7 (a) b) S 1 ...", field 3 is "S" and field 4 is "1". Text that ends early leaves the
    // field empty, which is refused below.
    for (int index = 3; index <= 22; ++index) {
        while (!rest.empty() && rest.front() == ' ') {
            rest.remove_prefix(1);
        }
        const std::size_t end = rest.find(' ');
        field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // A zombie keeps its pid and start time, so without this it would pass for a live run.
        if (index == 3 && (field == "Z" || field == "X")) {
            return std::nullopt;
        }
    }
    std::uint64_t start = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), start);
    // The whole field must be a number that fits: "12x" stops before its end and is refused.
    if (field.empty() || error != std::errc() || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return start;
}

}  // namespace norvu
