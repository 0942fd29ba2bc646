#include "bench/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace norvu::bench {

namespace {

std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (const std::string& text : strings) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProgramRunner::ProgramRunner(std::string directory, const std::vector<std::string>& overrides)
    : directory_(std::move(directory)) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](auto& o) {
            return variable.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0;
        });
        if (!replaced) {
            environment_.push_back(variable);
        }
    }
    environment_.insert(environment_.end(), overrides.begin(), overrides.end());
}

double ProgramRunner::run(const std::vector<std::string>& argv, int exitCode) const {
    const std::vector<char*> arguments = pointersTo(argv);
    const std::vector<char*> variables = pointersTo(environment_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory_.c_str());
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    const int error =
        posix_spawn(&child, arguments[0], &actions, nullptr, arguments.data(), variables.data());
    int status = 0;
    if (error == 0) {
        waitpid(child, &status, 0);
    }
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != exitCode) {
        throw std::runtime_error(argv.back() + " failed (exit code " +
                                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                                 ")");
    }
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void ProgramRunner::interleave(const std::vector<Program*>& programs, int runs) const {
    for (const Program* program : programs) {
        (void)run(program->argv, program->exitCode);
    }
    for (int i = 0; i < runs; ++i) {
        for (std::size_t j = 0; j < programs.size(); ++j) {
            Program& program = *programs[(static_cast<std::size_t>(i) + j) % programs.size()];
            program.nanoseconds.push_back(run(program.argv, program.exitCode));
            std::fprintf(stderr, "%-40s %9.3f ms\n", program.label.c_str(),
                         program.nanoseconds.back() / 1e6);
        }
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace norvu::bench
