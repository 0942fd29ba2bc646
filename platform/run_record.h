#pragma once

#include <cstdint>
#ifndef _WIN32
#include <filesystem>
#endif
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "panel/launcher.h"
#include "platform/run_entry.h"

namespace norvu {

// The record's folder in the system's own terms. Windows programs keep it as the wide string their
// system calls take: under mingw, std::filesystem's path code would be most of a program's size.
#ifdef _WIN32
using RecordFolder = std::wstring;
#else
using RecordFolder = std::filesystem::path;
#endif

enum class ClaimOutcome {
    Claimed,   // no other run goes on: this actor may start one and store it
    RunGoing,  // another actor's run goes on, or is being started this instant
    Unusable,  // the record cannot be kept safely: no run may start unguarded
};

// The one run of the installation, for every actor on the machine to see: a file "run" in a folder
// that only the installation's administrators can write, holding the entry of the run going on.
// An actor claims a run under an exclusive lock on that file, taken by every build the same way, so
// that checking for a live run and storing its own cannot be split by another actor. A stale entry
// (its process gone, or its pid taken over by a later process) counts for nothing.
//
// The shared logic is here (run_record.cpp); the few system calls are in run_record_linux.cpp and
// run_record_win32.cpp.
class RunRecord {
public:
    // The lock taken by a successful claim: the run it started is stored through it, and it is
    // released when the claim goes.
    class Claim {
    public:
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        ~Claim();

        [[nodiscard]] ClaimOutcome outcome() const { return outcome_; }
        /// Why the record is unusable, when it is.
        [[nodiscard]] const std::string& reason() const { return reason_; }
        /// Stores `entry` as the run going on; only a claimed record can be stored.
        bool store(const RunEntry& entry);

    private:
        friend class RunRecord;
        Claim(ClaimOutcome outcome, std::string reason, std::intptr_t file);

        ClaimOutcome outcome_;
        std::string reason_;
        std::intptr_t file_;
    };

    /// The record kept in `directory`; empty: there is no safe place, and every claim is refused.
    explicit RunRecord(RecordFolder directory);

    /// Claims the run for this actor, in one step against every other actor; the folder and the
    /// file are made when missing.
    [[nodiscard]] Claim claim() const;
    /// True while the stored run goes on, or another actor is claiming one this instant.
    [[nodiscard]] bool running() const;
    /// The run stored, while it goes on: its process and the record's file.
    [[nodiscard]] std::optional<RecordedRun> recordedRun() const;
    /// Forgets the stored run if it is still `entry`.
    void clear(const RunEntry& entry) const;
    [[nodiscard]] const RecordFolder& directory() const { return directory_; }

    /// The start time in the text of /proc/PID/stat (field 22, in clock ticks after boot); nothing
    /// for a process that has ended (a zombie among them) or text of another shape.
    [[nodiscard]] static std::optional<std::uint64_t> startTimeInStat(std::string_view stat);
    /// The start time of the live process `pid` by `clock`; nothing for a process that has ended,
    /// or one this system cannot look at.
    [[nodiscard]] static std::optional<std::uint64_t> startTimeOf(RunClock clock,
                                                                  std::uint64_t pid);

private:
    enum class Access { Read, Write };
    static constexpr std::intptr_t noFile = -1;

    // The lock, asked for again for a short while: another actor holds it only to check and store.
    [[nodiscard]] static bool lockSoon(std::intptr_t file, Access access);

    // ---- The system's part (run_record_linux.cpp, run_record_win32.cpp)

    // The entry's process by which it goes on, asked of the system that knows it best here:
    // whose id it is, and the id; nothing once it has ended.
    [[nodiscard]] static std::optional<std::pair<RunClock, std::uint64_t>> livingProcess(
        const RunEntry& entry);
    [[nodiscard]] static bool live(const RunEntry& entry) {
        return livingProcess(entry).has_value();
    }

    // The name of the record's file in `directory`, in UTF-8, for the words of a refusal.
    [[nodiscard]] static std::string fileNameIn(const RecordFolder& directory);
    // The record's file in `directory`, never through a link; for writing, the folder and the file
    // are made when missing. noFile and the reason when it cannot be opened safely (`why` empty:
    // there is no record yet).
    [[nodiscard]] static std::intptr_t openFile(const RecordFolder& directory, Access access,
                                                std::string& why);
    // A shared lock for reading, an exclusive one for writing, without waiting.
    [[nodiscard]] static bool tryLock(std::intptr_t file, Access access);
    // Closing the file releases its lock.
    static void closeFile(std::intptr_t file);
    [[nodiscard]] static std::optional<std::string> readFile(std::intptr_t file);
    [[nodiscard]] static bool replaceContent(std::intptr_t file, std::string_view text);

    RecordFolder directory_;
};

}  // namespace norvu
