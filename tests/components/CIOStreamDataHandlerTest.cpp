/*
 * Drives the stream data handler with component requests, as a client would, and checks both its
 * answers and the bytes left in files. Each test opens one or more Handler objects, which turn
 * URLs, appends and reads into requests. Handlers of one URL share an entry in a process-wide
 * table, and that entry's open count decides when a movie data header is due, so the tests look
 * into the table as well. Two tests need another process: one puts a limit on the size of files,
 * the other starts this same program again as another user.
 */
#include "tessik/components/CIOStreamDataHandler.h"

#include "tessik/base/CSTR.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using tessik::CDataHandler;
using tessik::testing::listenOnLoopback;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One open stream data handler, closed with the object.
class Handler {
  public:
    // Registration comes first in each construction, so a Handler works whichever test runs first.
    // A failed open leaves m_instance null, which isOpen reports.
    Handler() {
        CDataHandler::RegisterIOStreamDataHandler();
        m_instance = OpenDefaultComponent(CDataHandler::componentType, CDataHandler::sIOStreamDataHandlerType);
    }
    // Delegating first means the instance is open before the URL is sent to it. The answer to
    // setURL is dropped here; tests that need it call setURL themselves.
    explicit Handler(const std::string &url) : Handler() { setURL(url); }
    // A copy would close the same instance a second time.
    Handler(const Handler &) = delete;
    Handler &operator=(const Handler &) = delete;
    ~Handler() {
        if (m_instance != nullptr) {
            CloseComponent(m_instance);
        }
    }

    bool isOpen() const { return m_instance != nullptr; }
    // Nothing here converts the arguments to what a request expects, so the caller must pass each
    // with the right type, as read does when it casts its null schedule record.
    template <class... Args> ComponentResult send(SInt16 selector, Args... args) const {
        return CallComponentRequest(m_instance, selector, args...);
    }
    // The reference is a local, held only while the request runs; later requests work from what
    // the handler kept of it.
    ComponentResult setURL(const std::string &url) const {
        const auto reference = CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR(url.c_str()))));
        return send(kDataHSetDataRefSelect, reference->getHandle());
    }
    // Appends the text; where it went, or -1 when the append failed.
    int64_t append(const std::string &bytes) const {
        // High word -1 and low word all ones make -1 as a 64-bit number, so an append that answers
        // noErr without telling its place also comes out as -1.
        wide where{-1, 0xFFFFFFFF};
        const ComponentResult answer =
            send(kDataHAppend64Select, const_cast<char *>(bytes.data()), &where, uint32_t(bytes.size()));
        return answer == noErr ? WideToSInt64(where) : -1;
    }
    // Gives the raw answer, which append folds into -1, for a caller that must tell one error from
    // another.
    ComponentResult lastAppendAnswer(const std::string &bytes) const {
        wide where{0, 0};
        return send(kDataHAppend64Select, const_cast<char *>(bytes.data()), &where, uint32_t(bytes.size()));
    }
    // Always returns size bytes: the buffer starts as zeros, so whatever the read did not reach
    // stays zero. Failed expectations do not stop it, so the caller still gets the buffer.
    std::string read(int64_t offset, int32_t size, int *completions = nullptr) const {
        std::string bytes(size_t(size), '\0');
        const wide at = SInt64ToWide(offset);
        // Reset before the request, because the completion is expected to run before the request
        // returns. The status starts at -1 so that a completion that never came fails the noErr
        // check below.
        s_completions = 0;
        s_lastStatus = -1;
        const ComponentResult answer = send(kDataHScheduleData64Select, bytes.data(), &at, size, 0,
                                            static_cast<DataHScheduleRecord *>(nullptr), &Handler::completed);
        EXPECT_EQ(answer, noErr);
        EXPECT_EQ(s_lastStatus, noErr);
        if (completions != nullptr) {
            *completions = s_completions;
        }
        return bytes;
    }

  private:
    // A plain function pointer carries no object, so the results go to static members. They are
    // shared by all Handlers, so one read must finish before the next begins.
    static void completed(Ptr, SInt32, OSErr status) {
        ++s_completions;
        s_lastStatus = status;
    }
    static inline int s_completions = 0;
    static inline OSErr s_lastStatus = 0;

    ComponentInstance m_instance = nullptr;
};

// The open count of the URL in the process-wide table; 0 when absent.
int32_t openCount(const std::string &url) {
    // An absent entry and an entry counted down to 0 look the same here; a test that must tell
    // them apart looks at the table itself.
    for (const auto &entry : CIOStreamDataHandler::s_openDataRefs) {
        if (entry.url == url) {
            return entry.openCount;
        }
    }
    return 0;
}

// The length is given because the text holds zero bytes. It is two atoms of 8 bytes: a 'wide' atom
// of size 8, then an 'mdat' atom whose size 0 means that it runs to the end of the file.
const std::string kHeader("\0\0\0\x08wide\0\0\0\0mdat", 16);

class CIOStreamDataHandlerTest : public tessik::testing::TemporaryFolderTest {
  protected:
    std::string urlOf(const std::string &path) const { return "file://" + path; }
};

TEST_F(CIOStreamDataHandlerTest, TheFirstAppendOfAnOpenURLWritesTheMovieDataHeader) {
    const std::string path = m_folder + "/movie";
    const std::string url = urlOf(path);
    const std::string hundred(100, 'x');
    {
        // Both handlers share one table entry. The block ends them before the file is read back
        // below.
        Handler first(url), second(url);
        ASSERT_TRUE(first.isOpen());
        EXPECT_EQ(first.send(kDataHCreateFileSelect, 0, 1), noErr) << "a missing file is created";
        EXPECT_EQ(first.send(kDataHOpenForWriteSelect), noErr);
        EXPECT_EQ(second.send(kDataHOpenForWriteSelect), noErr);
        EXPECT_EQ(openCount(url), 2);
        // The header takes bytes 0 to 15, so the text lands at 16 and ends at 116, where the
        // second handler goes on.
        EXPECT_EQ(first.append(hundred), 16);
        EXPECT_EQ(second.append(hundred), 116) << "one header for every handler of the URL";
        // Set through one handler and acted on by the other's append, so the flag belongs to the
        // URL's entry and not to the instance. The text before it ends at 216, and 16 bytes of
        // header bring the next to 232.
        EXPECT_EQ(second.send(kDataHSetMovieUsageFlagsSelect, 1), noErr);
        EXPECT_EQ(first.append(hundred), 232) << "the usage flag asks for a second header";
        // Both closes are needed: the count goes from 2 to 0, and only then does a later open
        // count as a new one.
        EXPECT_EQ(first.send(kDataHCloseForWriteSelect), noErr);
        EXPECT_EQ(second.send(kDataHCloseForWriteSelect), noErr);
        EXPECT_EQ(openCount(url), 0);
    }
    EXPECT_EQ(contents(path), kHeader + hundred + hundred + kHeader + hundred);

    Handler again(url);
    EXPECT_EQ(again.send(kDataHOpenForWriteSelect), noErr);
    // The file holds three texts of 100 and two headers of 16, which is 332 bytes, before the new
    // header.
    EXPECT_EQ(again.append(hundred), 332 + 16) << "a new open of the URL writes a header again";
    EXPECT_EQ(again.send(kDataHCreateFileSelect, 0, 1), noErr);
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "deleting the existing file truncates it";
}

TEST_F(CIOStreamDataHandlerTest, AppendsToAnExistingFileAfterItsBytes) {
    const std::string before(1000, 'b');
    const std::string path = file("existing", before);
    Handler handler(urlOf(path));
    EXPECT_EQ(handler.send(kDataHOpenForWriteSelect), noErr);
    EXPECT_EQ(handler.append("data"), 1016);
    // Read while the handler is still open, so an append must have reached the file by the time it
    // answers, without waiting for a close.
    EXPECT_EQ(contents(path), before + kHeader + "data");
    // Offset 1000 is the first byte after the old contents. The handler was never opened for
    // reading.
    EXPECT_EQ(handler.read(1000, 16), kHeader) << "reads share the write stream";
}

TEST_F(CIOStreamDataHandlerTest, ChangingTheURLNeverStrandsOrMiscountsATableEntry) {
    const std::string url = urlOf(file("counted", "abc"));
    // Keeps the entry at a count of 1 throughout, so that a miscount by the other handler shows
    // instead of removing the entry.
    Handler other(url);
    EXPECT_EQ(other.send(kDataHOpenForReadSelect), noErr);
    {
        Handler handler(url);
        EXPECT_EQ(handler.send(kDataHCloseForReadSelect), noErr) << "a close with no open counts nothing";
        EXPECT_EQ(openCount(url), 1);
        EXPECT_EQ(handler.send(kDataHOpenForWriteSelect), noErr);
        // Both this request and the next change the handler's own URL while its stream is open.
        // The entry must still be found under the old text.
        EXPECT_EQ(handler.send(kDataHUseTemporaryDataRefSelect, 0), noErr);
        EXPECT_EQ(handler.setURL(urlOf(m_folder + "/elsewhere")), noErr);
        EXPECT_EQ(openCount(url), 2) << "the entry keeps its own text";
        // The file holds the 3 bytes "abc". The other handler's open for reading wrote no header,
        // so this first append does.
        EXPECT_EQ(handler.append("d"), 3 + 16) << "the append counts against the URL it opened";
        // The close must go to the entry that was opened, not to the URL set since; otherwise the
        // count would stay at 2.
        EXPECT_EQ(handler.send(kDataHCloseForWriteSelect), noErr);
        EXPECT_EQ(openCount(url), 1);
    }
    EXPECT_EQ(other.send(kDataHCloseForReadSelect), noErr);
    // The whole table is checked, so an open left behind by an earlier test in the same process
    // would show here too.
    EXPECT_TRUE(CIOStreamDataHandler::s_openDataRefs.empty());
}

TEST_F(CIOStreamDataHandlerTest, AnswersTheRequestsOfItsReferences) {
    Handler handler;
    Handle reference = nullptr;
    EXPECT_EQ(handler.send(kDataHGetDataRefSelect, &reference), noErr);
    EXPECT_EQ(reference, nullptr) << "no URL yet";
    // -50 is paramErr.
    EXPECT_EQ(handler.send(kDataHOpenForReadSelect), -50) << "no URL yet";

    const auto dummy = CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR("dummy://0"))));
    // Nine characters and the ending zero, which is part of the handle's size.
    ASSERT_EQ(GetHandleSize(dummy->getHandle()), 10);
    EXPECT_EQ(std::string(*dummy->getHandle(), 10), std::string("dummy://0\0", 10));
    EXPECT_EQ(handler.send(kDataHSetDataRefSelect, dummy->getHandle()), noErr);

    Boolean equal = false;
    EXPECT_EQ(handler.send(kDataHCompareDataRefSelect, dummy->getHandle(), &equal), noErr);
    EXPECT_TRUE(equal);
    // Sent twice to show that a second suffix is added after the first and does not replace it.
    EXPECT_EQ(handler.send(kDataHUseTemporaryDataRefSelect, 0), noErr);
    EXPECT_EQ(handler.send(kDataHUseTemporaryDataRefSelect, 0), noErr);
    EXPECT_EQ(handler.send(kDataHGetDataRefSelect, &reference), noErr);
    ASSERT_NE(reference, nullptr);
    // Reading the handle as a C string relies on the ending zero checked above.
    const std::string text(*reference);
    EXPECT_EQ(text.rfind("dummy://0TEMPdataRef", 0), 0u) << text;
    EXPECT_EQ(text.find("TEMPdataRef", 20) != std::string::npos, true) << "two suffixes: " << text;
    // The handle from the get request is the caller's to dispose of.
    DisposeHandle(reference);
    EXPECT_EQ(handler.send(kDataHCompareDataRefSelect, dummy->getHandle(), &equal), noErr);
    EXPECT_FALSE(equal);

    int32_t flags = 0;
    EXPECT_EQ(handler.send(kDataHCanUseDataRefSelect, dummy->getHandle(), &flags), noErr);
    EXPECT_EQ(flags, 0x1B);
    int32_t value = 0;
    EXPECT_EQ(handler.send(kDataHGetScheduleAheadTimeSelect, &value), noErr);
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(handler.send(kDataHGetTemporaryDataRefCapabilitiesSelect, &value), noErr);
    EXPECT_EQ(value, 3);
    for (SInt16 answered : {kDataHFlushDataSelect, kDataHGetPreferredBlockSizeSelect, kDataHPreextend64Select}) {
        EXPECT_EQ(handler.send(answered, &value, &value), badComponentSelector) << answered;
    }
}

TEST_F(CIOStreamDataHandlerTest, SaysWhichRequestsItAnswers) {
    Handler handler;
    // Checked in both directions up to 80, past the highest entry: a selector that is newly
    // answered, or no longer answered, has to be changed here too.
    const std::vector<SInt16> yes = {3,  4,  5,  6,  8,  9,  10, 11, 13, 14, 15, 18, 19, 21, 22,
                                     23, 25, 26, 30, 46, 47, 48, 49, 50, 52, 69, 70, 71, 72, 73};
    for (SInt16 selector = 0; selector <= 80; ++selector) {
        const bool expected = std::find(yes.begin(), yes.end(), selector) != yes.end();
        EXPECT_EQ(handler.send(kComponentCanDoSelect, selector), expected ? 1 : 0) << selector;
    }
}

TEST_F(CIOStreamDataHandlerTest, ReadsWritesAndSizesFilesAndDummyStreams) {
    const std::string path = file("data", "0123456789");
    Handler handler(urlOf(path));
    EXPECT_EQ(handler.send(kDataHOpenForReadSelect), noErr);
    int completions = 0;
    EXPECT_EQ(handler.read(2, 5, &completions), "23456");
    EXPECT_EQ(completions, 1);
    // Only two bytes lie between offset 8 and the end at 10; the two zeros are read's own filling.
    // A short read still completes with noErr.
    EXPECT_EQ(handler.read(8, 4), std::string("89\0\0", 4)) << "the read stops at the end";
    EXPECT_EQ(handler.read(50, 4, &completions), std::string(4, '\0'));
    EXPECT_EQ(completions, 1) << "beyond the end the completion is still told 0";
    wide size{0, 0};
    EXPECT_EQ(handler.send(kDataHGetFileSize64Select, &size), noErr);
    EXPECT_EQ(WideToSInt64(size), 10);

    EXPECT_EQ(handler.send(kDataHOpenForWriteSelect), noErr);
    const wide at = SInt64ToWide(4);
    // Overwrites "45" in place, giving "0123ab6789"; cutting the file to 8 bytes then drops "89".
    EXPECT_EQ(handler.send(kDataHWrite64Select, const_cast<char *>("ab"), &at, 2, nullptr, 0), noErr);
    size = SInt64ToWide(8);
    EXPECT_EQ(handler.send(kDataHSetFileSize64Select, &size), noErr);
    EXPECT_EQ(contents(path), "0123ab67");

    Handler dummy("dummy://64");
    EXPECT_EQ(dummy.send(kDataHGetFileSize64Select, &size), -50) << "no stream open";
    EXPECT_EQ(dummy.send(kDataHOpenForWriteSelect), noErr);
    // No file stands behind this URL: the number in it is the size. The header is counted before
    // the text, which gives 80, yet the size asked for next is still 64.
    EXPECT_EQ(dummy.append("counted"), 64 + 16) << "a counting stream ends at its size";
    EXPECT_EQ(dummy.send(kDataHGetFileSize64Select, &size), noErr);
    EXPECT_EQ(WideToSInt64(size), 64);
}

TEST_F(CIOStreamDataHandlerTest, DeletesAndRenamesFiles) {
    const std::string path = file("old", "bytes");
    Handler handler(urlOf(path));
    const auto renamed =
        CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR(urlOf(m_folder + "/new").c_str()))));
    EXPECT_EQ(handler.send(kDataHRenameFileSelect, renamed->getHandle()), noErr);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(contents(m_folder + "/new"), "bytes");
    // Deletes the new name, so the rename also moved the handler to the new URL.
    EXPECT_EQ(handler.send(kDataHDeleteFileSelect), noErr);
    EXPECT_FALSE(std::filesystem::exists(m_folder + "/new"));
    EXPECT_EQ(handler.send(kDataHDeleteFileSelect), noErr) << "a missing file is no failure";
    Handle noURL = nullptr;
    // Thirteen characters and the ending zero.
    ASSERT_EQ(PtrToHand("no url at all", &noURL, 14), noErr);
    EXPECT_EQ(handler.send(kDataHSetDataRefSelect, noURL), noErr);
    // Disposed of before the next requests, so the handler must have its own copy of the text.
    DisposeHandle(noURL);
    EXPECT_EQ(handler.send(kDataHDeleteFileSelect), noErr) << "nor is text that is no URL";
    EXPECT_EQ(handler.send(kDataHOpenForReadSelect), -50);
}

TEST_F(CIOStreamDataHandlerTest, AFullDeviceAnswersNoSpaceAndSocketsRefusePositioning) {
    // Linux lets /dev/full be opened but fails each write to it with ENOSPC, which must come out
    // as -34, dskFulErr.
    Handler full("file:///dev/full");
    EXPECT_EQ(full.send(kDataHOpenForWriteSelect), noErr);
    const wide at = SInt64ToWide(0);
    EXPECT_EQ(full.send(kDataHWrite64Select, const_cast<char *>("x"), &at, 1, nullptr, 0), -34);

    uint16_t port = 0;
    const int listener = listenOnLoopback(port, 1);
    ASSERT_GE(listener, 0);
    {
        Handler tcp("tcp://127.0.0.1:" + std::to_string(port));
        EXPECT_EQ(tcp.send(kDataHOpenForWriteSelect), noErr);
        // accept waits for a connection, so it has to follow the open, which makes one.
        const int peer = accept(listener, nullptr, nullptr);
        EXPECT_GE(peer, 0) << "the handler connected";
        // Refused even at offset 0, where a socket that has sent nothing already stands.
        EXPECT_EQ(tcp.send(kDataHWrite64Select, const_cast<char *>("x"), &at, 1, nullptr, 0), -50);
        wide size{0, 0};
        EXPECT_EQ(tcp.send(kDataHGetFileSize64Select, &size), noErr);
        EXPECT_EQ(WideToSInt64(size), -1) << "a socket's size is unknown";
        close(peer);
    }
    close(listener);
}

// Under a file-size limit the header's append fails; once the limit is
// lifted the next append writes the header first. Exit code: the number
// of the first check that failed.
int appendUnderLimit(const std::string &url) {
    // By default the signal ends the process; ignored, it lets the write fail with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard one stays unlimited so that it can be raised again
    // below. The file already has 1000 bytes, so the header's first byte is over the limit.
    const rlimit limited{1000, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        return 1;
    }
    Handler handler(url);
    if (handler.send(kDataHOpenForWriteSelect) != noErr) {
        return 2;
    }
    // The answer is the errno value itself, not a Movie Toolbox error code.
    if (handler.lastAppendAnswer("data") != EFBIG) {
        return 3;
    }
    const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &lifted) != 0) {
        return 4;
    }
    return handler.append("data") == 1016 ? 0 : 5;
}

TEST_F(CIOStreamDataHandlerTest, AHeaderThatCouldNotBeWrittenIsWrittenByTheNextAppend) {
    const std::string before(1000, 'b');
    const std::string path = file("limited", before);
    // The limit and the ignored signal apply to a whole process, so they are set in a child. _exit
    // ends it without running the test program's exit handlers.
    tessik::testing::CChildProcess child([&] { _exit(appendUnderLimit(urlOf(path))); });
    const int status = child.reap();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The failed append must leave no part of a header behind.
    EXPECT_EQ(contents(path), before + kHeader + "data");
}

// This program is also a reader run as another user: started with
// kReaderVariable set to a file URL, it reads the file through a handler
// and exits, before any test runs, with 0 when it read "shared".
constexpr const char *kReaderVariable = "TESSIK_CIOS_READER";

// Initialised before main, which is what puts the reader ahead of the tests. The variable exists
// only for this effect; in an ordinary run it is just false.
[[maybe_unused]] const bool kReading = [] {
    if (const char *url = std::getenv(kReaderVariable)) {
        Handler handler(url);
        const bool read = handler.send(kDataHOpenForReadSelect) == noErr && handler.read(0, 6) == "shared";
        _exit(read ? 0 : 1);
    }
    return false;
}();

// Root passes the permission checks on files, so the case can only be seen from a process that has
// given root up.
TEST_F(CIOStreamDataHandlerTest, AFileTheUserCannotWriteOpensForReadingOnly) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "running a reader as another user (setpriv, uid 65534) needs root";
    }
    if (access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "setpriv is not installed";
    }
    const std::string path = file("readonly", "shared");
    // Other users need to enter the folder, and to read the file but not write it.
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Resolved here because after the exec below the link would lead to setpriv.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string url = urlOf(path);
    tessik::testing::CChildProcess reader([&] {
        // Set in the child, so the tests that follow in this process do not see it. setpriv hands
        // the environment on to the program it starts.
        setenv(kReaderVariable, url.c_str(), 1);
        execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self.c_str(),
              static_cast<char *>(nullptr));
        // Reached only when execl fails. 127 differs from the reader's own 0 and 1, so the test
        // can skip instead of failing.
        _exit(127);
    });
    const int status = reader.reap();
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 127) {
        GTEST_SKIP() << "setpriv could not run the test program as another user";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader must open the file read-only and read it";
}

} // namespace
