// Latency between two processes: a 512-byte request and its reply through
// the pipe channel (CInterProcessMessageClient / CInterProcessMessageServer),
// against a raw FIFO ping-pong of the same size (the floor: one blocking
// write and read each way), and the send-to-reply time of a message pipe,
// whose receiver polls every half second by design.
//
// The round trips run with every thread of both processes pinned to one CPU
// (pinned:1, the headline: each hand-over is a switch between the two
// processes, with no idle CPU to wake) and unpinned beside it (pinned:0).
//
// The server is this program itself: it copies itself into an application
// bundle in a temporary application folder and launches that; a copy that
// runs from a bundle serves instead of measuring.
#include "platform/cf/BundleLayout.h"
#include "platform/toolbox/LaunchServices.h"
#include "tessik/Tessik.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kEventClass = 0x426e6368;  // 'Bnch'
constexpr uint32_t kMessageType = 0x426e4d70; // 'BnMp'
constexpr uint32_t kMessageSize = 512;

std::filesystem::path ownExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

bool runningFromBundle() { return platform::cf::outerBundleOf(ownExecutable().string()).has_value(); }

// --- The server side, in the launched copy.

class CEchoReceiver : public CMessagePipeStringHandler {
  public:
    tessik::CStringRef sendMessage(const tessik::CStringRef &request) override { return request; }
};

class CEchoHandler : public tessik::CInterProcessMessageBaseHandler {
  public:
    CEchoHandler() { m_messageSize = kMessageSize; }
    tessik::CStringRef handleStartup(const tessik::CXMLServiceRef &, long) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_accepted;
        m_changed.notify_one();
        return tessik::CSTR("ready");
    }
    bool isFinished() override { return false; }
    void endReceive() override {}
    void handleMessage(void *) override {}

    void waitForClient() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_accepted > 0; });
        --m_accepted;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_accepted = 0;
};

int serve() {
    const tessik::CSharedObjectRef<CMessagePipeString> receiver(
        new CMessagePipeString(kMessageType, new CEchoReceiver));
    const tessik::CSharedObjectRef<CEchoHandler> handler(new CEchoHandler);
    const tessik::CSharedObjectRef<tessik::CInterProcessMessageServer> server(tessik::CInterProcessMessageServer::New(
        kEventClass, tessik::CInterProcessMessageBaseHandlerRef(handler.get())));
    std::thread([&] {
        for (;;) {
            handler->waitForClient();
            try {
                server->beginMessageReceive();
            } catch (const tessik::CException &) {
                // The client went away; wait for the next one.
            }
        }
    }).detach();
    CFRunLoopRun();
    return 0;
}

// --- The measuring side.

// A copy of this program in a bundle of a temporary application folder,
// launched once and killed at exit.
class CBenchServer {
  public:
    CBenchServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessik-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_folder = pattern;
        m_bundleID = "org.tessik.bench.ipc." + std::to_string(getpid());
        const std::filesystem::path bundle = m_folder / "BenchServer.app";
        const std::filesystem::path code = platform::cf::bundleCodePath(bundle.string(), "bench_ipc");
        std::filesystem::create_directories(code.parent_path());
        std::ofstream(bundle / "Contents/Info.plist")
            << "<plist><dict><key>CFBundleIdentifier</key><string>" << m_bundleID
            << "</string><key>CFBundleExecutable</key><string>bench_ipc</string></dict></plist>\n";
        std::filesystem::copy_file(ownExecutable(), code);
        LSSetApplicationFolders({m_folder.string()});
        tessik::ProcessUtilities::LaunchApplicationByBundleID(identifier(), nullptr);
        while (!tessik::ProcessUtilities::FindProcessWithBundleID(identifier(), &m_pid)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    CBenchServer(const CBenchServer &) = delete;
    CBenchServer &operator=(const CBenchServer &) = delete;
    ~CBenchServer() {
        kill(m_pid, SIGKILL);
        // Killed, the server cannot remove its message-pipe FIFOs.
        for (const uint32_t type : {kEventClass, kMessageType}) {
            for (const char *word : {"message", "reply"}) {
                CfifoPipe::unlink(CMessagePipeString::CreatePipeNameFor(type, word, m_pid));
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    tessik::CStringRef identifier() const { return tessik::CSTR(m_bundleID.c_str()); }
    int pid() const { return m_pid; }

  private:
    std::filesystem::path m_folder;
    std::string m_bundleID;
    int m_pid = 0;
};

CBenchServer &benchServer() {
    static CBenchServer server;
    return server;
}

// One channel for the whole run: the server holds its one client until the
// client process ends.
tessik::CInterProcessMessageClient &benchClient() {
    static const tessik::CSharedObjectRef<tessik::CInterProcessMessageClient> client(
        tessik::CInterProcessMessageClient::New(benchServer().identifier(), kEventClass, tessik::CSTR("<bench/>"),
                                                false));
    return *client;
}

// While it lives, every thread of the processes runs on the CPU this one
// runs on (or, when not pinned, on any CPU this process was allowed at
// start); threads they start later inherit it.
class CProcessPinning {
  public:
    CProcessPinning(std::initializer_list<pid_t> processes, bool pinned) : m_processes(processes) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        if (pinned) {
            CPU_SET(sched_getcpu(), &cpus);
        } else {
            cpus = startCPUs();
        }
        apply(cpus);
    }
    CProcessPinning(const CProcessPinning &) = delete;
    CProcessPinning &operator=(const CProcessPinning &) = delete;
    ~CProcessPinning() { apply(startCPUs()); }

  private:
    static const cpu_set_t &startCPUs() {
        static const cpu_set_t cpus = [] {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            sched_getaffinity(0, sizeof allowed, &allowed);
            return allowed;
        }();
        return cpus;
    }
    void apply(const cpu_set_t &cpus) const {
        for (const pid_t process : m_processes) {
            const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
            for (const auto &task : std::filesystem::directory_iterator(tasks)) {
                sched_setaffinity(std::stoi(task.path().filename().string()), sizeof cpus, &cpus);
            }
        }
    }

    std::vector<pid_t> m_processes;
};

void BM_PipeChannelRoundTrip512(benchmark::State &state) {
    tessik::CInterProcessMessageClient &client = benchClient();
    const CProcessPinning pinning({getpid(), benchServer().pid()}, state.range(0) != 0);
    char buffer[kMessageSize] = {};
    for (auto _ : state) {
        client.sendMessage(buffer, sizeof buffer);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kMessageSize);
}
BENCHMARK(BM_PipeChannelRoundTrip512)->ArgName("pinned")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

bool transferAll(int fd, char *bytes, size_t length, bool reading) {
    for (size_t done = 0; done < length;) {
        const ssize_t count =
            reading ? ::read(fd, bytes + done, length - done) : ::write(fd, bytes + done, length - done);
        if (count <= 0) {
            return false;
        }
        done += size_t(count);
    }
    return true;
}

void BM_RawFifoPingPong512(benchmark::State &state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessik-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string ping = pattern + "/ping";
    const std::string pong = pattern + "/pong";
    mkfifo(ping.c_str(), 0600);
    mkfifo(pong.c_str(), 0600);
    const pid_t echo = fork();
    if (echo == 0) {
        const int in = ::open(ping.c_str(), O_RDWR);
        const int out = ::open(pong.c_str(), O_RDWR);
        char buffer[kMessageSize];
        while (transferAll(in, buffer, sizeof buffer, true) && transferAll(out, buffer, sizeof buffer, false)) {
        }
        _exit(0);
    }
    const int out = ::open(ping.c_str(), O_RDWR);
    const int in = ::open(pong.c_str(), O_RDWR);
    char buffer[kMessageSize] = {};
    std::optional<CProcessPinning> pinning(std::in_place, std::initializer_list<pid_t>{getpid(), echo},
                                           state.range(0) != 0);
    for (auto _ : state) {
        transferAll(out, buffer, sizeof buffer, false);
        transferAll(in, buffer, sizeof buffer, true);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kMessageSize);
    pinning.reset();
    kill(echo, SIGKILL);
    waitpid(echo, nullptr, 0);
    ::close(out);
    ::close(in);
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_RawFifoPingPong512)->ArgName("pinned")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MessagePipeSendToReply512(benchmark::State &state) {
    const tessik::CStringRef message = tessik::CSTR(std::string(kMessageSize, 'm').c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(CMessagePipeString::Send(benchServer().pid(), kMessageType, message, 30.0, nullptr));
    }
}
BENCHMARK(BM_MessagePipeSendToReply512)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (runningFromBundle()) {
        return serve();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const tessik::CException &e) {
        std::fprintf(stderr, "bench_ipc: %s\n", e.getMessage());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
