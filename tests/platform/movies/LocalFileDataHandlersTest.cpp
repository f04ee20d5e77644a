/*
 * Checks the data handlers that open local files named by a 'url ' reference or an alias record.
 * Helpers build the reference in a handle, and openForRead takes a handler through its whole life:
 * query, set reference, open, hand out the descriptor, close. Tests compare the resulting status,
 * usage flags and descriptor with the file on disk. The last test goes through the same alias
 * reference by loading a whole movie.
 */
#include "platform/movies/DataHandlers.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/Movies.h"
#include "platform/toolbox/Aliases.h"
#include "tests/support/AtomPatcher.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace tessik::testing;

namespace {

// The caller owns the returned handle and has to dispose it.
Handle bytesHandle(const std::string &bytes) {
    Handle handle = NewHandle(Size(bytes.size()));
    std::memcpy(*handle, bytes.data(), bytes.size());
    return handle;
}

// A 'url ' reference: the URL's text, zero-terminated.
Handle urlReference(const std::string &url) { return bytesHandle(url + '\0'); }

// The path must name an existing file, since an FSRef cannot be made for a missing one.
Handle aliasReference(const std::string &path) {
    FSRef target{};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &target, nullptr), noErr);
    AliasHandle alias = nullptr;
    EXPECT_EQ(FSNewAliasMinimal(&target, &alias), noErr);
    return reinterpret_cast<Handle>(alias);
}

// The descriptor is valid only when status is noErr and is -1 otherwise. Whoever receives a valid
// one has to close it.
struct Opened {
    ComponentResult status;
    int descriptor;
};

// Opens the built-in handler of the type on the reference and asks for its
// descriptor.
Opened openForRead(OSType type, Handle dataRef, SInt32 &usage) {
    ComponentInstance handler = OpenDefaultComponent(kDataHandlerComponentType, type);
    EXPECT_NE(handler, nullptr);
    // The query and the setting of the reference succeed even for references the handler cannot
    // read. The refusal shows as a usage of 0 and in the status of the open.
    EXPECT_EQ(CallComponentRequest(handler, kDataHCanUseDataRefSelect, dataRef, &usage), noErr);
    EXPECT_EQ(CallComponentRequest(handler, kDataHSetDataRefSelect, dataRef), noErr);
    Opened opened{CallComponentRequest(handler, kDataHOpenForReadSelect), -1};
    if (opened.status == noErr) {
        EXPECT_EQ(ComponentFunctionImplemented(handler, kDataHGetOpenFileDescriptorSelect), 1);
        EXPECT_EQ(CallComponentRequest(handler, kDataHGetOpenFileDescriptorSelect, &opened.descriptor), noErr);
        // Both closes happen before the descriptor is returned, so a caller's use of it shows that
        // it does not depend on the handler.
        EXPECT_EQ(CallComponentRequest(handler, kDataHCloseForReadSelect), noErr);
    }
    EXPECT_EQ(CloseComponent(handler), noErr);
    return opened;
}

class LocalFileDataHandlers : public TemporaryFolderTest {
  protected:
    void SetUp() override {
        TemporaryFolderTest::SetUp();
        ASSERT_EQ(EnterMovies(), noErr);
    }
};

TEST_F(LocalFileDataHandlers, EnterMoviesRegistersOneForFileURLsAndOneForAliases) {
    for (OSType type : {URLDataHandlerSubType, rAliasType}) {
        // The zero flags and mask put no further condition on the search; type, subtype and
        // manufacturer decide.
        const ComponentDescription looking{kDataHandlerComponentType, type, FourCC("tssk"), 0, 0};
        EXPECT_NE(FindNextComponent(nullptr, &looking), nullptr) << fourCC(type);
    }
}

TEST_F(LocalFileDataHandlers, TheReaderGetsADescriptorOfTheFileItself) {
    const std::string path = file("clip.mov", "bytes of a movie");
    struct stat expected {};
    ASSERT_EQ(stat(path.c_str(), &expected), 0);
    for (Handle dataRef :
         {urlReference("file://" + path), urlReference("file://localhost" + path), aliasReference(path)}) {
        const OSType type = **dataRef == 'f' ? URLDataHandlerSubType : rAliasType;
        SCOPED_TRACE(fourCC(type));
        // A value the handler does not report, so an untouched usage would be noticed.
        SInt32 usage = -1;
        const Opened opened = openForRead(type, dataRef, usage);
        EXPECT_EQ(usage, kDataHCanRead);
        ASSERT_EQ(opened.status, noErr);
        struct stat handed {};
        ASSERT_EQ(fstat(opened.descriptor, &handed), 0) << "the descriptor outlives the handler";
        // Inode and device together identify a file, so a descriptor of a copy would not match.
        EXPECT_EQ(handed.st_ino, expected.st_ino);
        EXPECT_EQ(handed.st_dev, expected.st_dev);
        close(opened.descriptor);
        DisposeHandle(dataRef);
    }
}

TEST_F(LocalFileDataHandlers, OnlyRegularLocalFilesAreOpened) {
    const std::string fifo = m_folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Usage follows from the URL alone: a missing file, a fifo, a device and a folder all report
    // kDataHCanRead and fail only when opened. Another scheme or a foreign host gives usage 0 and
    // paramErr, whereas "localhost" is accepted in the test above.
    const struct Case {
        std::string url;
        SInt32 usage;
        ComponentResult status;
    } cases[] = {
        {"file://" + m_folder + "/missing.mov", kDataHCanRead, fnfErr},
        {"file://" + fifo, kDataHCanRead, ioErr}, // answers at once: the open does not wait for a writer
        {"file:///dev/zero", kDataHCanRead, ioErr},
        {"file://" + m_folder, kDataHCanRead, ioErr},
        {"http://127.0.0.1/clip.mov", 0, paramErr},
        {"file://otherhost/tmp/clip.mov", 0, paramErr},
        {"cios://clip.mov", 0, paramErr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        Handle dataRef = urlReference(c.url);
        SInt32 usage = -1;
        EXPECT_EQ(openForRead(URLDataHandlerSubType, dataRef, usage).status, c.status);
        EXPECT_EQ(usage, c.usage);
        DisposeHandle(dataRef);
    }
}

TEST_F(LocalFileDataHandlers, AMovieReadThroughAnAliasRecord) {
    const std::string path = movieFixture("2vuy.mov");
    Handle dataRef = aliasReference(path);
    Movie movie = nullptr;
    // Here the movie loader, not the test, picks and drives the handler, from the reference type
    // it is given.
    EXPECT_EQ(NewMovieFromDataRef(&movie, 0, nullptr, dataRef, rAliasType), noErr);
    EXPECT_EQ(GetMovieTrackCount(movie), 2);
    DisposeMovie(movie);
    DisposeHandle(dataRef);
}

} // namespace
