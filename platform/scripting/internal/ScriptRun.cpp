/*
 * Runs a script as a child process: runScript writes the source and the state into a new private
 * folder, spawns the interpreter on the source file and waits for it. The child learns the state
 * file's path from an environment variable, and what it leaves there is read back after a
 * successful run. The folder exists for one run and is removed however that run ends, so nothing
 * passes to the next run except through the Script object.
 */
#include "platform/scripting/internal/ScriptRun.h"

#include "platform/internal/Descriptors.h"
#include "platform/internal/FileContents.h"
#include "platform/scripting/OSA.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform::scripting::internal {

namespace {

constexpr const char *kStateVariable = "TESSIK_SCRIPT_STATE";
constexpr size_t kMaximumState = 16u << 20;

// O_EXCL makes an existing file a failure rather than something to overwrite, and mode 0600 keeps
// the bytes to the owner. The descriptor closes on return, before the child opens the file.
bool writeFile(const std::string &path, const std::string &bytes) {
    const platform::ScopedDescriptor file(
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    return file.get() >= 0 && platform::writeFully(file.get(), bytes.data(), bytes.size()) == 0;
}

// The process's environment with the state variable set to statePath.
std::vector<std::string> environmentWith(const std::string &statePath) {
    std::vector<std::string> variables;
    const std::string prefix = std::string(kStateVariable) + "=";
    for (char **variable = environ; *variable != nullptr; ++variable) {
        // The prefix ends in "=", so TESSIK_SCRIPT_STATE=/a is dropped while a longer name such as
        // TESSIK_SCRIPT_STATE_DIR=/a stays. Dropping an inherited value leaves the child with a
        // single setting.
        if (std::strncmp(*variable, prefix.c_str(), prefix.size()) != 0) {
            variables.emplace_back(*variable);
        }
    }
    variables.push_back(prefix + statePath);
    return variables;
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged while it is used. The null at the end is what posix_spawn needs to find the end of
// argv and envp.
std::vector<char *> pointersTo(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Spawns the interpreter and waits for it; its wait status, or nothing when
// it could not be spawned.
std::optional<int> spawnAndWait(std::vector<std::string> arguments, std::vector<std::string> environment) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return std::nullopt;
    }
    std::optional<int> status;
    pid_t pid = 0;
    std::vector<char *> argv = pointersTo(arguments);
    std::vector<char *> envp = pointersTo(environment);
    // With /dev/null as standard input, a script that reads it gets end of file instead of
    // blocking. posix_spawn takes argv[0] as a path and does not search PATH.
    if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int waited = 0;
        pid_t result;
        // A signal can interrupt waitpid while the child still runs; giving up then would leave
        // the child unreaped and its status lost.
        do {
            result = waitpid(pid, &waited, 0);
        } while (result < 0 && errno == EINTR);
        if (result == pid) {
            status = waited;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// TMPDIR when set; else the memory-backed /dev/shm, where making and
// removing the folder costs a fraction of what it does on a disk; else /tmp.
std::string temporaryRoot() {
    const char *variable = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over, since the paths handed to the script must not depend on a
    // working directory.
    if (variable != nullptr && variable[0] == '/') {
        return variable;
    }
    struct stat status {};
    return stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) ? "/dev/shm" : "/tmp";
}

} // namespace

int runScript(Script &script, const std::vector<std::string> &documents) {
    std::string folder = temporaryRoot() + "/tessik-script-XXXXXX";
    // mkdtemp replaces the X characters in place and makes the folder with mode 0700, so folder
    // names the real directory only from here on.
    if (mkdtemp(folder.data()) == nullptr) {
        return errOSASystemError;
    }
    const std::string file = folder + "/script";
    const std::string statePath = folder + "/state";
    int result = errOSASystemError;
    if (writeFile(file, script.source) && writeFile(statePath, script.state)) {
        std::vector<std::string> arguments{script.interpreter};
        if (script.argument) {
            arguments.push_back(*script.argument);
        }
        arguments.push_back(file);
        arguments.insert(arguments.end(), documents.begin(), documents.end());
        const std::optional<int> status = spawnAndWait(std::move(arguments), environmentWith(statePath));
        if (status) {
            // Death by a signal counts as a failed run, just like a nonzero exit code.
            const bool succeeded = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
            result = succeeded ? int(noErr) : int(errOSAScriptError);
            const std::optional<std::string> state = platform::readRegularFile(statePath, kMaximumState);
            // A failed run, or a state file that cannot be read back, keeps the old state. Equal
            // bytes leave the modified flag as it was, so it is not set for nothing.
            if (succeeded && state && *state != script.state) {
                script.state = *state;
                script.modified = true;
            }
        }
    }
    // Removing the two known files first lets a plain rmdir finish the usual case; the recursive
    // removal runs only when that fails.
    unlink(file.c_str());
    unlink(statePath.c_str());
    if (rmdir(folder.c_str()) != 0) {
        // The script left files of its own there.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return result;
}

} // namespace platform::scripting::internal
