// Running a trivial /bin/sh script through CQuorvelScript::Run (a private
// folder, the source and state files written, the interpreter spawned and
// waited for, the state read back, the folder removed) against the floor:
// posix_spawn and waitpid of /bin/sh on the same file.
#include "tessik/Tessik.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

const char *kSource = "#!/bin/sh\nexit 0\n";

struct ScriptFile {
    ScriptFile() {
        char pattern[] = "/tmp/tessik-bench-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/script.sh";
        std::ofstream(path) << kSource;
    }
    ~ScriptFile() { std::filesystem::remove_all(folder); }
    std::string folder;
    std::string path;
};

void BM_CQuorvelScriptRun(benchmark::State &state) {
    ScriptFile file;
    tessik::CSharedObjectRef<tessik::CScript> script =
        tessik::CScript::NewFromURL(new CURL(tessik::CSTR(file.path.c_str()), false));
    if (script.isNull()) {
        state.SkipWithError("the script did not compile");
        return;
    }
    for (auto _ : state) {
        script->Run(nullptr);
    }
}
BENCHMARK(BM_CQuorvelScriptRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PosixSpawnFloor(benchmark::State &state) {
    ScriptFile file;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char shell[] = "/bin/sh";
    char *argv[] = {shell, file.path.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, shell, &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid) {
            state.SkipWithError("spawn failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_PosixSpawnFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
