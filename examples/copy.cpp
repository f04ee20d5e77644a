// A copy client: moves a byte count from one stream URL to another with the
// framework's copy engine, on one worker thread or on a reader and a writer,
// and shows the progress and both streams' throughput while it runs.
//
//   copy [--threads 1|2] [--buffer-size BYTES] [--buffers N] SOURCE DESTINATION [COUNT]
//
// SOURCE and DESTINATION are stream URLs: "file:///full/path", "tcp://a.b.c.d:port"
// (host 0.0.0.0 listens for a peer) or "dummy://N" (N bytes of nothing, 0 for
// no end). COUNT defaults to the source's size. A destination file is created
// or truncated.
#include "tessik/Tessik.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using tessik::CBufferedDataCopy;
using tessik::CInputOutputStream;
using tessik::CInputOutputStreamRef;
using tessik::CIOStreamMode;

struct Options {
    int threads = 2;
    int bufferSize = 1 << 20;
    int buffers = 4;
    std::string source;
    std::string destination;
    // -1 stands for no COUNT given; number() refuses negative values, so no argument can produce
    // it.
    long long count = -1;
};

constexpr double kMiB = 1024.0 * 1024.0;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Much shorter than the progress interval, because the sleep is part of the time reported: the end
// of the copy should be noticed within about 2 ms, not 100.
constexpr auto kPollInterval = std::chrono::milliseconds(2);

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: copy [--threads 1|2] [--buffer-size BYTES] [--buffers N] SOURCE DESTINATION "
                         "[COUNT]\n");
    std::exit(2);
}

// Accepts a decimal number of zero or more that fills the whole argument, and otherwise ends the
// program through usage(). Text without digits leaves end at its start, and "4k" leaves it at the
// k.
long long number(const char *text) {
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < 0) {
        usage();
    }
    return value;
}

// Options and positional arguments may be mixed: position counts only the positional ones, so
// "SOURCE --threads 1 DESTINATION" reads the same as with the option first.
Options parse(int argc, char **argv) {
    Options options;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0 && i + 1 < argc) {
            // Stepping i here consumes the value, so the loop does not take it for SOURCE,
            // DESTINATION or COUNT.
            const long long value = number(argv[++i]);
            if (argument == "--threads" && (value == 1 || value == 2)) {
                options.threads = int(value);
            } else if (argument == "--buffer-size" && value > 0 && value <= (1 << 30)) {
                options.bufferSize = int(value);
            } else if (argument == "--buffers" && value >= 2 && value <= 1024) {
                options.buffers = int(value);
            } else {
                // Reached by an unknown option and also by a known one whose value is out of
                // range, such as "--threads 3".
                usage();
            }
        } else if (position == 0) {
            options.source = argument;
            ++position;
        } else if (position == 1) {
            options.destination = argument;
            ++position;
        } else if (position == 2) {
            options.count = number(argv[i]);
            ++position;
        } else {
            usage();
        }
    }
    if (position < 2) {
        usage();
    }
    return options;
}

CInputOutputStreamRef openStream(const std::string &url, int openMode) {
    CIOStreamMode mode;
    mode.SetOpenMode(openMode);
    // Octal permissions: read and write for the owner, read only for everyone else.
    mode.SetProtMode(0644);
    return CInputOutputStream::NewInputOutput(new CURL(tessik::CSTR(url.c_str())), mode, false);
}

std::string nameOf(const CInputOutputStreamRef &stream) { return stream->getURLRef()->getString(true)->getCharPtr(); }

// On a terminal the leading carriage return redraws one line in place; otherwise each report is a
// line of its own. A count of 0 shows as 100%, which avoids dividing by zero.
void showProgress(CBufferedDataCopy &copier, long long count, bool sameLine) {
    const long long done = copier.bytesCompleted();
    std::printf("%s%9.1f of %.1f MiB (%5.1f%%)  read %8.1f MiB/s  write %8.1f MiB/s%s", sameLine ? "\r" : "",
                double(done) / kMiB, double(count) / kMiB, count > 0 ? 100.0 * double(done) / double(count) : 100.0,
                copier.readThroughput() / kMiB, copier.writeThroughput() / kMiB, sameLine ? "" : "\n");
    // A report without a newline could otherwise sit in stdout's buffer and not appear while the
    // copy runs.
    std::fflush(stdout);
}

// Returns the program's exit status; a CException raised on the way is left for main to report.
int copy(const Options &options) {
    const CInputOutputStreamRef source = openStream(options.source, CIOStreamMode::kRead);
    const CInputOutputStreamRef destination =
        openStream(options.destination, CIOStreamMode::kWrite | CIOStreamMode::kCreate | CIOStreamMode::kTruncate);
    // An explicit COUNT of 0 is kept; only the -1 default asks the source for its size, and a
    // negative answer there means the user must give a COUNT.
    const long long count = options.count >= 0 ? options.count : source->streamSize();
    if (count < 0) {
        std::fprintf(stderr, "copy: %s has no size; give a COUNT\n", nameOf(source).c_str());
        return 2;
    }
    // With one thread a single buffer is used, whatever --buffers says.
    const int buffers = options.threads == 1 ? 1 : options.buffers;
    std::printf("copying %lld bytes from %s to %s on %d thread%s, %d buffer%s of %d bytes\n", count,
                nameOf(source).c_str(), nameOf(destination).c_str(), options.threads, options.threads == 1 ? "" : "s",
                buffers, buffers == 1 ? "" : "s", options.bufferSize);

    const tessik::CSharedObjectRef<CBufferedDataCopy> copier(
        CBufferedDataCopy::NewBufferedDataCopy(options.bufferSize, buffers));
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // Taken after both openStream calls, so the end-to-end rate leaves them out.
    const auto start = std::chrono::steady_clock::now();
    auto shown = start;
    copier->initiateCopy(source, destination, count, 0);
    while (!copier->isDone()) {
        std::this_thread::sleep_for(kPollInterval);
        if (std::chrono::steady_clock::now() - shown >= kProgressInterval) {
            showProgress(*copier, count, terminal);
            shown = std::chrono::steady_clock::now();
        }
    }
    copier->waitUntilDone();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The loop can end just after a report or, for a copy shorter than 100 ms, before the first
    // one, so the final figures are printed here.
    showProgress(*copier, count, terminal);
    if (terminal) {
        // The redrawn line has no newline of its own; without this one the summary would run on
        // from it.
        std::printf("\n");
    }
    std::printf("done: %lld bytes in %.3f s, %.1f MiB/s end to end\n", copier->bytesCompleted(), seconds,
                seconds > 0.0 ? double(count) / kMiB / seconds : 0.0);
    return 0;
}

} // namespace

// Exits with 0 after a copy, 1 when a CException stopped it, and 2 for bad arguments or a source
// without a size.
int main(int argc, char **argv) {
    const Options options = parse(argc, argv);
    try {
        return copy(options);
    } catch (const tessik::CException &e) {
        std::fprintf(stderr, "copy failed: kind 0x%08x, error %ld: %s\n", e.getKind().word(), e.getError(),
                     e.getMessage());
        return 1;
    }
}
