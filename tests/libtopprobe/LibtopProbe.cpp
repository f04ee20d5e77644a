// Run as the first process of a fresh PID namespace with its own /proc, so
// that every process libtop sees is one of its own: a sleeping child, a
// stopped one, a zombie, a copy of sleep named after libtop's launcher, one
// that maps a shared file twice, and one that ends between two samples.
// Prints one report line per finding on the standard output (see
// tests/libtop/LibtopNamespaceTest.cpp); exits 2 when it cannot set up.
#include "tessik/libtop/libtop.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Pages in the file that mapTwice maps: 32 pages of address space over two mappings, but only 16
// of memory.
constexpr size_t kSharedPages = 16;

// Must be called right after the failing call, before anything else can change errno.
[[noreturn]] void giveUp(const char *what) {
    std::fprintf(stderr, "probe: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

// The leading word sets libtop's own messages apart from the other report lines.
int printMessage(void *, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::fputs("message ", stdout);
    std::vprintf(format, arguments);
    std::fputc('\n', stdout);
    va_end(arguments);
    return 0;
}

// Runs the body in a child, which writes one byte to the pipe once it is prepared. The child
// leaves through _exit, so it neither flushes stdio buffers copied from the parent nor runs the
// parent's exit handlers.
pid_t forkChild(void (*body)(int ready), int ready) {
    const pid_t pid = fork();
    if (pid < 0) {
        giveUp("fork");
    }
    if (pid == 0) {
        body(ready);
        _exit(0);
    }
    return pid;
}

void sleepForever(int ready) {
    if (write(ready, "s", 1) != 1) {
        _exit(1);
    }
    // A signal that is handled would end one pause(), hence the loop; the probe ends this child
    // with SIGKILL.
    for (;;) {
        pause();
    }
}

void stopItself(int ready) {
    // The byte has to be sent before stopping, as a stopped process cannot write. It therefore
    // does not prove the stop, and main also waits for state T.
    if (write(ready, "t", 1) != 1) {
        _exit(1);
    }
    raise(SIGSTOP);
    sleepForever(ready);
}

// Returns to forkChild, which exits. The parent does not collect the child until the end of main,
// so it stays a zombie through both samples.
void endAtOnce(int ready) {
    if (write(ready, "z", 1) != 1) {
        _exit(1);
    }
}

// Maps one shared file twice and touches every page through both mappings.
void mapTwice(int ready) {
    char path[] = "/tmp/tessik-probe-XXXXXX";
    const int fd = mkstemp(path);
    const size_t size = kSharedPages * size_t(sysconf(_SC_PAGESIZE));
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) {
        _exit(1);
    }
    // The open descriptor and the mappings keep the file alive without its name, so nothing is
    // left in /tmp when the child is killed.
    unlink(path);
    auto *first = static_cast<volatile char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    auto *second = static_cast<volatile char *>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (first == MAP_FAILED || second == MAP_FAILED) {
        _exit(1);
    }
    for (size_t at = 0; at < size; at += size_t(sysconf(_SC_PAGESIZE))) {
        // Writing fills the page through the first mapping, and reading brings it into the second,
        // which would otherwise have no resident pages. The volatile pointers keep the unused read
        // from being dropped.
        first[at] = 1;
        (void)second[at];
    }
    // Reports ready only now, when all pages are resident.
    sleepForever(ready);
}

// The state letter of /proc/PID/stat, or 0.
char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Searches from the end because a name may itself contain a parenthesis: in "12 (a) b) S 1"
    // the state stands two places after the last one. A vanished process gives an empty line and
    // so 0.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

void waitForState(pid_t pid, char state) {
    // Waits at most 500 times 10 ms, about 5 seconds, and then goes on without an error; the
    // report shows the state reached.
    for (int i = 0; i < 500 && stateOf(pid) != state; ++i) {
        usleep(10000);
    }
}

// A copy of sleep named after the launcher, run under another program's name.
pid_t startLauncher(std::string &folder) {
    char pattern[] = "/tmp/tessik-probe-launch-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        giveUp("mkdtemp");
    }
    folder = pattern;
    const std::string program = folder + "/" LIBTOP_LAUNCHER_NAME;
    const char *sleep = std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    // The kernel names a process after the file it executes, so a copy under the launcher's name
    // is needed; the first argument can then name another program.
    std::filesystem::copy_file(sleep, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), "/Applications/Tessik/ProbeApp", "1000", static_cast<char *>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500; ++i) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        // Until execl succeeds the child still bears the probe's name, so name and sleeping state
        // are both awaited, for about 5 seconds at most. The kernel cuts comm to 15 characters, so
        // a longer launcher name would never match.
        if (name == LIBTOP_LAUNCHER_NAME && stateOf(pid) == 'S') {
            break;
        }
        usleep(10000);
    }
    return pid;
}

// Never answers 0, as two live processes cannot share an id.
int descending(void *, const libtop_pinfo_t *a, const libtop_pinfo_t *b) {
    return a->psamp.pid > b->psamp.pid ? -1 : 1;
}

} // namespace

int main() {
    // With line buffering each finished line goes out at once, even into a pipe, so none is
    // pending when the children are forked.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("probe %d\n", getpid());
    int ready[2];
    if (pipe(ready) != 0) {
        giveUp("pipe");
    }
    std::map<std::string, pid_t> children = {
        {"sleeping", forkChild(sleepForever, ready[1])}, {"stopped", forkChild(stopItself, ready[1])},
        {"zombie", forkChild(endAtOnce, ready[1])},      {"mapper", forkChild(mapTwice, ready[1])},
        {"ending", forkChild(sleepForever, ready[1])},
    };
    // One byte per child, in whatever order they arrive; only the number matters. The launcher
    // joins the map later because it runs sleep and sends no byte.
    for (size_t i = 0; i < children.size(); ++i) {
        char byte = 0;
        if (read(ready[0], &byte, 1) != 1) {
            giveUp("read");
        }
    }
    // Both children send their byte before they reach the state wanted, so the state itself has to
    // be awaited.
    waitForState(children["stopped"], 'T');
    waitForState(children["zombie"], 'Z');
    std::string launcherFolder;
    children["launcher"] = startLauncher(launcherFolder);

    if (libtop_init(printMessage, nullptr) != 0) {
        giveUp("libtop_init");
    }
    std::printf("sample %d\n", libtop_sample(0, 0));
    const libtop_tsamp_t *tsamp = libtop_tsamp();
    // These pointers are used only until the next sample, which may change the records.
    std::map<pid_t, const libtop_pinfo_t *> seen;
    while (const libtop_pinfo_t *pinfo = libtop_piterate()) {
        seen[pinfo->psamp.pid] = pinfo;
    }
    std::printf("processes %zu\n", seen.size());
    // The map sorts by role, so the lines come in alphabetical order. A child that libtop did not
    // return gets no line.
    for (const auto &[role, pid] : children) {
        const libtop_pinfo_t *pinfo = seen.count(pid) != 0 ? seen[pid] : nullptr;
        if (pinfo != nullptr) {
            // After the role come state, command, thread count, then private and shared resident
            // memory in pages, which keeps the report independent of the page size.
            std::printf("process %s %s %s %u %llu %llu\n", role.c_str(), libtop_state_str(pinfo->psamp.state),
                        pinfo->psamp.command, pinfo->psamp.thread_count,
                        static_cast<unsigned long long>(pinfo->psamp.private_resident_bytes / tsamp->page_size),
                        static_cast<unsigned long long>(pinfo->psamp.shared_resident_bytes / tsamp->page_size));
        }
    }
    std::printf("counts");
    for (const uint32_t count : tsamp->state_counts) {
        std::printf(" %u", count);
    }
    std::printf("\n");

    const pid_t ending = children["ending"];
    kill(ending, SIGKILL);
    // Without this the killed child would stay in /proc as a zombie and would not count as ended.
    waitpid(ending, nullptr, 0);
    std::printf("sample %d\n", libtop_sample(0, 0));
    // Asked before the iteration, while the record of the ended child should still be there.
    const int before = libtop_preg(ending, 0);
    bool returned = false;
    size_t live = 0;
    while (const libtop_pinfo_t *pinfo = libtop_piterate()) {
        returned = returned || pinfo->psamp.pid == ending;
        live++;
    }
    // Known before, returned by the iteration, known after, and the number of live processes.
    // Removal during the iteration shows as 0, 0 and 1, since libtop_preg answers 1 for an unknown
    // id.
    std::printf("lazy %d %d %d %zu\n", before, returned ? 1 : 0, libtop_preg(ending, 0), live);
    libtop_psort(descending, nullptr);
    // The pointer from the first sample still serves, as libtop keeps its totals in one place.
    std::printf("sorted %u", tsamp->proc_count);
    while (const libtop_pinfo_t *pinfo = libtop_piterate()) {
        std::printf(" %d", pinfo->psamp.pid);
    }
    std::printf("\n");
    libtop_fini();

    for (const auto &[role, pid] : children) {
        // SIGKILL also ends the stopped child without continuing it first; waitpid then collects
        // the children, the zombie included.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(launcherFolder);
    return 0;
}
