// Stream throughput against the system calls beneath it.
//
// Files: reading and writing a 64 MiB file through a CFileStream with 64 KiB
// and 1 MiB buffers, against plain read and write on the same file (the
// floor). The file lives in a fresh folder under $TMPDIR (or /tmp) and stays
// in the page cache, so the figures measure the stream's own cost.
// Sockets: writing over a loopback TCP connection through a connecting
// CSocketStream, against send on a raw connected pair; a thread drains the
// other end in both, and the rate is taken over wall-clock time.
#include "tessik/base/CSTR.h"
#include "tessik/io/CIOStreamMode.h"
#include "tessik/io/CInputOutputStream.h"
#include "tessik/networking/CSocketListener.h"
#include "tessik/networking/CUnicastSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CInputOutputStream;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;

namespace {

// 67,108,864 bytes, a whole multiple of both buffer sizes used below (1024 pieces of 64 KiB or 64
// of 1 MiB), so the write loops stop exactly at the file's size.
constexpr long kFileSize = 64L << 20;
constexpr long kKiB = 1024;

// The benchmark file, made once and removed at exit.
class BenchFile {
  public:
    BenchFile() {
        const char *tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the X's in place,
        // so pattern holds the real folder name afterwards.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessik-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_folder = pattern;
        m_path = m_folder + "/data";
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::vector<char> chunk(1 << 20, 'x');
        for (long written = 0; written < kFileSize; written += long(chunk.size())) {
            // A short write aborts the run: the read benchmarks count kFileSize bytes per pass
            // without adding up what they got, so a smaller file would inflate their rates.
            if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) {
                std::abort();
            }
        }
        close(fd);
    }
    BenchFile(const BenchFile &) = delete;
    BenchFile &operator=(const BenchFile &) = delete;
    // The file goes first, since rmdir removes only an empty folder.
    ~BenchFile() {
        unlink(m_path.c_str());
        rmdir(m_folder.c_str());
    }
    const std::string &path() const { return m_path; }

  private:
    std::string m_folder;
    std::string m_path;
};

// The file is made on the first call, which the benchmarks make before their timed loops, and
// shared by later ones. A run that selects only the socket benchmarks does not create it.
const BenchFile &benchFile() {
    static const BenchFile file;
    return file;
}

CInputOutputStreamRef fileStream(int openMode) {
    CIOStreamMode mode;
    mode.SetOpenMode(openMode);
    mode.SetProtMode(0600);
    const CURLRef url(new CURL(tessik::CSTR(("file://" + benchFile().path()).c_str())));
    return CInputOutputStream::NewInputOutput(url, mode, false);
}

void BM_FileStreamRead(benchmark::State &state) {
    const CInputOutputStreamRef stream = fileStream(CIOStreamMode::kRead);
    CBufferRef buffer(new CBuffer(int(state.range(0)), false));
    for (auto _ : state) {
        // Every pass starts over, as lseek does in BM_PlainRead; the pass before it read until
        // nothing was left.
        stream->reset();
        while (stream->read(buffer) > 0) {
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_PlainRead(benchmark::State &state) {
    const int fd = open(benchFile().path().c_str(), O_RDONLY);
    std::vector<char> buffer(size_t(state.range(0)));
    for (auto _ : state) {
        // The last pass left the offset at the end of the file, where read returns 0 immediately
        // and the loop would measure nothing.
        lseek(fd, 0, SEEK_SET);
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_FileStreamWrite(benchmark::State &state) {
    const CInputOutputStreamRef stream = fileStream(CIOStreamMode::kWrite);
    const int size = int(state.range(0));
    CBufferRef buffer(new CBuffer(size, true));
    for (auto _ : state) {
        stream->reset();
        // Each iteration writes 64 MiB in buffer-sized pieces, the same amount as a pass of
        // BM_PlainWrite.
        for (long written = 0; written < kFileSize; written += size) {
            stream->write(buffer, size);
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_PlainWrite(benchmark::State &state) {
    // Opened without O_TRUNC, so each pass overwrites the existing bytes in place and the file
    // keeps its length.
    const int fd = open(benchFile().path().c_str(), O_WRONLY);
    const std::vector<char> buffer(size_t(state.range(0)), 0);
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        for (long written = 0; written < kFileSize; written += long(buffer.size())) {
            benchmark::DoNotOptimize(write(fd, buffer.data(), buffer.size()));
        }
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Reads and discards everything that arrives on a descriptor until the peer
// closes; the destructor waits for it.
class Drain {
  public:
    // The thread ends when recv returns 0 (the peer closed) or an error. The descriptor stays the
    // caller's: it must remain open until the destructor has joined, and is not closed here.
    explicit Drain(int fd)
        : m_thread([fd] {
              std::vector<char> sink(1 << 20);
              while (recv(fd, sink.data(), sink.size(), 0) > 0) {
              }
          }) {}
    Drain(const Drain &) = delete;
    Drain &operator=(const Drain &) = delete;
    // Blocks until the thread ends, so the sending end has to be closed before a Drain leaves its
    // scope; otherwise this waits forever.
    ~Drain() { m_thread.join(); }

  private:
    std::thread m_thread;
};

void BM_SocketStreamWrite(benchmark::State &state) {
    tessik::CSharedObjectRef<tessik::CSocketListener> listener(new tessik::CSocketListener(0, 5, true));
    const std::string url = "tcp://127.0.0.1:" + std::to_string(listener->getInetPort());
    CIOStreamMode mode;
    mode.SetOpenMode(CIOStreamMode::kWrite);
    CInputOutputStreamRef stream =
        CInputOutputStream::NewInputOutput(CURLRef(new CURL(tessik::CSTR(url.c_str()))), mode, false);
    // Both ends are set up on this one thread: the stream is created first, then accept takes its
    // connection from the listener.
    const tessik::CUnicastSocketRef peer = listener->accept();
    const int size = int(state.range(0));
    CBufferRef buffer(new CBuffer(size, true));
    {
        // The inner scope makes the drain finish before peer and listener, declared outside it,
        // are released.
        const Drain drain(peer->getBSDSocket());
        for (auto _ : state) {
            stream->write(buffer, size);
        }
        // Drops this function's reference to the stream so that the connection closes and the
        // drain sees its end. This must come before the closing brace, where the drain's
        // destructor waits for that.
        stream = nullptr;
    }
    // One iteration is a single buffer here, not a whole file as in the benchmarks above.
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_RawSocketWrite(benchmark::State &state) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listening, 1);
    getsockname(listening, reinterpret_cast<sockaddr *>(&address), &length);
    const int sender = socket(AF_INET, SOCK_STREAM, 0);
    // Succeeds before accept is called, because the kernel completes the handshake for a listening
    // socket and queues the connection.
    connect(sender, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int receiver = accept(listening, nullptr, nullptr);
    const std::vector<char> buffer(size_t(state.range(0)), 0);
    {
        const Drain drain(receiver);
        for (auto _ : state) {
            // send may take only part of the buffer. If it takes 400,000 of 1,048,576 bytes, the
            // next call starts at offset 400,000 with 648,576 left.
            for (size_t sent = 0; sent < buffer.size();) {
                const ssize_t count = send(sender, buffer.data() + sent, buffer.size() - sent, MSG_NOSIGNAL);
                sent += count > 0 ? size_t(count) : 0;
            }
        }
        // Closed inside the scope so that recv on the other end returns 0 and the drain can be
        // joined; receiver is closed only after that.
        close(sender);
    }
    close(receiver);
    close(listening);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

// Arg is the buffer size in bytes, read back through state.range(0). The plain read and write
// calls do their work on the calling thread, so the default CPU time covers their copying.
BENCHMARK(BM_FileStreamRead)->Arg(64 * kKiB)->Arg(1024 * kKiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(64 * kKiB)->Arg(1024 * kKiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileStreamWrite)->Arg(64 * kKiB)->Arg(1024 * kKiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Arg(64 * kKiB)->Arg(1024 * kKiB)->Unit(benchmark::kMillisecond);
// Wall-clock time matters here: a sender blocked on a full socket buffer uses no CPU, so a rate
// over CPU time would come out too high.
BENCHMARK(BM_SocketStreamWrite)->Arg(64 * kKiB)->Arg(1024 * kKiB)->UseRealTime();
BENCHMARK(BM_RawSocketWrite)->Arg(64 * kKiB)->Arg(1024 * kKiB)->UseRealTime();

BENCHMARK_MAIN();
