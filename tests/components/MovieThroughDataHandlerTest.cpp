/*
 * Tests that movies can be read and written through a data handler component registered by the
 * client. A recorder derived from the stream data handler logs the selector of each request before
 * answering it, copies the bytes written, and can be told to answer one selector with a chosen
 * status. The fixture first reads a clip by its file path, and the reading tests hold what comes
 * through the recorder against such a reading. The writing tests flatten that clip to a URL and
 * check the order of requests, the bytes and the status. A recorder must be registered before its
 * recording is set up, because registering clears the recording.
 */
#include "platform/movies/Movies.h"
#include "tessik/base/CSTR.h"
#include "tessik/components/CIOStreamDataHandler.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/OpenedMovie.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using tessik::CComponentObject;
using tessik::CDataHandler;

namespace {

constexpr OSType kMaker = 0x74657374; // 'test'

// What a recording handler was sent, and how it is told to answer.
struct Recording {
    // The selectors in order of arrival. Requests answered with the failure are listed too, so a
    // test can see which request was the last before a write ended.
    std::vector<SInt16> sent;
    // The bytes written (by 47 or 21), laid at their offsets.
    std::string written;
    // The usage flags its can-use request stores; -1: the stream handler's.
    SInt32 usageFlags = -1;
    // The create request's delete-existing argument.
    bool deleteExisting = false;
    // Says it cannot do 47 and 50, so that 21 and 23 come instead.
    bool only32BitForms = false;
    // The answer to the selector's request after skip answered ones.
    SInt16 failingSelector = 0;
    // Counted down by the handler during a run, so it has to be set again before the next one.
    int skip = 0;
    ComponentResult failure = noErr;
};

// The stream data handler with every request it gets recorded.
class RecordingStreamHandler : public CIOStreamDataHandler {
  public:
    // Keeps a reference to the factory's recording instead of a copy, so the log can still be read
    // after the handler is closed. The factory must therefore outlive its handlers, and the tests
    // make their factories static.
    RecordingStreamHandler(ComponentInstance self, Recording &recording)
        : CIOStreamDataHandler(self), m_recording(recording) {
        ++s_live;
    }
    // Pairs with the constructor's increment. The count is shared by the handlers of all recording
    // factories, so a return to 0 shows that none was left open.
    ~RecordingStreamHandler() override { --s_live; }

    ComponentResult subComponentMainEntry(ComponentParameters *params) override {
        m_recording.sent.push_back(params->what);
        // The countdown runs only for matching requests, because the selector is compared first.
        // With skip 2 the tests 2 <= 0 and 1 <= 0 let two requests through, then 0 <= 0 fails the
        // third; the count goes on below zero, so later matching requests fail as well.
        if (params->what == m_recording.failingSelector && m_recording.skip-- <= 0) {
            // The stream handler never sees a request failed here, so nothing is read, written or
            // closed for it.
            return m_recording.failure;
        }
        return CIOStreamDataHandler::subComponentMainEntry(params);
    }
    // Answering 0 for the two 64-bit selectors makes the toolkit choose the 32-bit requests, while
    // the handler itself could still serve both forms.
    ComponentResult canDo(short selector) override {
        const bool refused =
            m_recording.only32BitForms && (selector == kDataHWrite64Select || selector == kDataHSetFileSize64Select);
        return refused ? 0 : CIOStreamDataHandler::canDo(selector);
    }
    ComponentResult canUseDataRef(Handle dataRef, int32_t *useFlags) override {
        // The stream handler answers first and stores its own flags; the recording's flags go over
        // them afterwards. In the other order they would be lost.
        const ComponentResult answer = CIOStreamDataHandler::canUseDataRef(dataRef, useFlags);
        if (m_recording.usageFlags >= 0) {
            *useFlags = m_recording.usageFlags;
        }
        return answer;
    }
    ComponentResult createFile(uint32_t creator, Boolean deleteExisting) override {
        m_recording.deleteExisting = deleteExisting != 0;
        return CIOStreamDataHandler::createFile(creator, deleteExisting);
    }
    ComponentResult writeData64(char *data, const wide *fileOffset, int32_t size, DataHCompletionUPP completion,
                                int32_t refCon) override {
        const auto at = size_t(WideToSInt64(*fileOffset));
        std::string &written = m_recording.written;
        // Grows the copy but never shortens it, since a write may go back to an earlier offset.
        // With 100 bytes held, 8 bytes at offset 40 give max(100, 48) = 100 and replace bytes 40
        // to 47. A write past the end leaves zero bytes in the gap.
        written.resize(std::max(written.size(), at + size_t(size)));
        written.replace(at, size_t(size), data, size_t(size));
        return CIOStreamDataHandler::writeData64(data, fileOffset, size, completion, refCon);
    }

    // The handlers open now.
    static inline int s_live = 0;

  private:
    Recording &m_recording;
};

// Makes recorders that all write to the one recording kept here, so a run that opens several
// handlers leaves a single joint log.
class RecordingFactory : public CComponentObject::CComponentObjectFactory {
  public:
    // The maker is what tells a recorder from other components of the same type and subtype,
    // including the stream data handler it derives from.
    explicit RecordingFactory(OSType subType, OSType maker = kMaker)
        : CComponentObjectFactory(ComponentDescription{CDataHandler::componentType, subType, maker, 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override {
        return new RecordingStreamHandler(instance, recording);
    }

    Recording recording;
};

// What the tests compare of two readings of one movie.
struct MovieFacts {
    long tracks = 0;
    TimeValue duration = 0;
    TimeScale scale = 0;
    std::vector<long> samples;
    std::string firstSample;
    // Compares all five fields, so a difference in any one of them makes two readings unequal.
    friend bool operator==(const MovieFacts &, const MovieFacts &) = default;
};

MovieFacts factsOf(Movie movie) {
    MovieFacts facts{GetMovieTrackCount(movie), GetMovieDuration(movie), GetMovieTimeScale(movie), {}, {}};
    // Track indices start at 1, hence the inclusive upper bound. Bytes are fetched for the first
    // track alone; the others are compared by their sample counts.
    for (long index = 1; index <= facts.tracks; ++index) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, index));
        facts.samples.push_back(GetMediaSampleCount(media));
        if (index == 1) {
            Handle bytes = NewHandle(0);
            long size = 0;
            EXPECT_EQ(
                GetMediaSample(media, bytes, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                noErr);
            // The handle starts empty and is filled by the call above, so its size afterwards is
            // the sample's length.
            facts.firstSample.assign(*bytes, size_t(GetHandleSize(bytes)));
            DisposeHandle(bytes);
        }
    }
    return facts;
}

// Reads the movie the reference names; the status, and the facts when
// the movie was made.
OSErr readMovie(Handle dataRef, OSType type, MovieFacts &facts) {
    Movie movie = nullptr;
    const OSErr status = NewMovieFromDataRef(&movie, 0, nullptr, dataRef, type);
    // The movie is tested apart from the status, so one that was made is measured and disposed of
    // whatever the status says. Without a movie the caller's facts keep their earlier values.
    if (movie != nullptr) {
        facts = factsOf(movie);
        DisposeMovie(movie);
    }
    return status;
}

// Makes a data reference for a file path. The caller owns the handle and must dispose of it. The
// type found is dropped, since the callers name the URL subtype themselves.
Handle fileReference(const std::string &path) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                           CFIndex(path.size()), false);
    Handle dataRef = nullptr;
    OSType type = 0;
    EXPECT_EQ(QTNewDataReferenceFromCFURL(url, 0, &dataRef, &type), noErr);
    // The URL came from a Create function, so it is ours to release once the reference has been
    // made from it.
    CFRelease(url);
    return dataRef;
}

// Registers the recorder for the type and withdraws it at the end.
class RegisteredRecorder {
  public:
    explicit RegisteredRecorder(RecordingFactory &factory) {
        CComponentObject::sRegister(&factory);
        const ComponentDescription looking = factory.getDescription();
        // Registering hands back nothing that is used here, so the component is looked up by its
        // description, maker included, to have something to withdraw later.
        m_component = FindNextComponent(nullptr, &looking);
        // The factories are static and keep their recording from one registration to the next, so
        // it is cleared here. A test must set failingSelector, usageFlags and the like after this
        // point, or they are wiped.
        factory.recording = Recording{};
    }
    // A copy would withdraw the same component a second time.
    RegisteredRecorder(const RegisteredRecorder &) = delete;
    RegisteredRecorder &operator=(const RegisteredRecorder &) = delete;
    // Running at scope end, this also withdraws the recorder when a failed ASSERT leaves the test
    // early, so later tests do not meet it.
    ~RegisteredRecorder() { EXPECT_EQ(UnregisterComponent(m_component), noErr); }

  private:
    Component m_component = nullptr;
};

class MovieThroughDataHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(EnterMovies(), noErr);
        CDataHandler::RegisterIOStreamDataHandler();
        m_path = tessik::testing::movieFixture("2vuy.mov");
        Handle byPath = fileReference(m_path);
        // Read before the test body registers a recorder, so these facts come from the built-in
        // handling of file URLs and can serve as the yardstick.
        ASSERT_EQ(readMovie(byPath, URLDataHandlerSubType, m_byPath), noErr);
        DisposeHandle(byPath);
        // Two readings that both found nothing would compare equal, so the clip must have at least
        // one track.
        ASSERT_GT(m_byPath.tracks, 0);
    }

    tessik::CSharedObjectRef<tessik::CHandle> streamReference() const {
        return CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR(("file://" + m_path).c_str()))));
    }

    std::string m_path;
    MovieFacts m_byPath;
};

TEST_F(MovieThroughDataHandler, AStreamReferenceReadsAsTheFileItNames) {
    static RecordingFactory factory(CDataHandler::sIOStreamDataHandlerType);
    MovieFacts facts;
    {
        const RegisteredRecorder recorder(factory);
        EXPECT_EQ(readMovie(streamReference()->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), noErr);
        EXPECT_EQ(facts, m_byPath);
        const std::vector<SInt16> &sent = factory.recording.sent;
        // Asked for its usage flags beside the stream data handler, then
        // opened, sized and read in scheduled blocks.
        const std::vector<SInt16> opening = {kDataHCanUseDataRefSelect, kDataHSetDataRefSelect, kDataHOpenForReadSelect,
                                             kDataHGetFileSize64Select};
        // Asks for at least six requests: the four opening ones, one block and the close. This
        // also keeps the iterator arithmetic below in range.
        ASSERT_GT(sent.size(), opening.size() + 1);
        EXPECT_EQ(std::vector<SInt16>(sent.begin(), sent.begin() + 4), opening);
        // Covers what lies between the opening and the close. Of 8 requests, indices 4, 5 and 6
        // must be scheduled reads and index 7 is the close.
        for (size_t i = opening.size(); i + 1 < sent.size(); ++i) {
            EXPECT_EQ(sent[i], kDataHScheduleData64Select) << i;
        }
        EXPECT_EQ(sent.back(), kDataHCloseForReadSelect);
    }
    // The scope above has ended and the recorder is withdrawn, so this read finds the stream data
    // handler registered in SetUp.
    MovieFacts plain;
    EXPECT_EQ(readMovie(streamReference()->getHandle(), CDataHandler::sIOStreamDataHandlerType, plain), noErr)
        << "the stream data handler itself serves once the recorder is gone";
    EXPECT_EQ(plain, m_byPath);
}

// Other containers are read through the same handler: libavformat reads
// an MPEG program stream through it, and a failure on the way is the
// toolkit's status.
TEST_F(MovieThroughDataHandler, AnMPEGProgramStreamReadsThroughTheHandler) {
    static RecordingFactory factory(CDataHandler::sIOStreamDataHandlerType);
    const std::string path = tessik::testing::movieFixture("program.mpg");
    Handle byPath = fileReference(path);
    MovieFacts expected;
    ASSERT_EQ(readMovie(byPath, URLDataHandlerSubType, expected), noErr);
    DisposeHandle(byPath);
    ASSERT_EQ(expected.tracks, 1);
    // Kept in a variable because the same reference serves the good read and the three failing
    // ones.
    const auto reference =
        CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR(("file://" + path).c_str()))));
    const RegisteredRecorder recorder(factory);
    MovieFacts facts;
    EXPECT_EQ(readMovie(reference->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), noErr);
    EXPECT_EQ(facts, expected);
    const std::vector<SInt16> &sent = factory.recording.sent;
    ASSERT_GT(sent.size(), 5u);
    EXPECT_EQ(sent[3], kDataHGetFileSize64Select);
    // The range leaves out the four opening requests and the close. Of 10 requests, 5 remain and
    // all 5 must be scheduled reads.
    EXPECT_EQ(std::count(sent.begin() + 4, sent.end() - 1, kDataHScheduleData64Select), long(sent.size()) - 5);
    EXPECT_EQ(sent.back(), kDataHCloseForReadSelect);
    // The first read is our atom reader's, the next libavformat's.
    for (const int skip : {0, 1, 2}) {
        SCOPED_TRACE(skip);
        // The last round has used up skip and filled the log, so each round starts from a fresh
        // recording. Skip 0, 1 and 2 then fail the first, second and third scheduled read.
        factory.recording = Recording{};
        factory.recording.failingSelector = kDataHScheduleData64Select;
        factory.recording.skip = skip;
        factory.recording.failure = -39;
        EXPECT_EQ(readMovie(reference->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), -39);
        EXPECT_EQ(GetMoviesError(), -39);
    }
}

TEST_F(MovieThroughDataHandler, AHandlersFailureIsTheToolkitsStatus) {
    static RecordingFactory factory(CDataHandler::sIOStreamDataHandlerType);
    const RegisteredRecorder recorder(factory);
    // With skip left at 0 the very first scheduled read fails, after the handler has been opened
    // and asked for the size. The status must reach the caller unchanged and be kept for
    // GetMoviesError too.
    factory.recording.failingSelector = kDataHScheduleData64Select;
    factory.recording.failure = -39;
    MovieFacts facts;
    EXPECT_EQ(readMovie(streamReference()->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), -39);
    EXPECT_EQ(GetMoviesError(), -39);

    const auto missing = CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR("file:///no/such/movie"))));
    // The recorder still answers scheduled reads with -39, so a status of -50 tells the missing
    // file's failure apart from a failed read.
    EXPECT_EQ(readMovie(missing->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), -50);
    EXPECT_EQ(GetMoviesError(), -50);
    // No handler is registered for this type, so the search itself fails and the file's absence
    // does not come into it.
    EXPECT_EQ(readMovie(missing->getHandle(), 0x6e6f6e65 /* 'none' */, facts), cantFindHandler);
}

TEST_F(MovieThroughDataHandler, AClientHandlerForFileURLsComesBeforeTheBuiltIn) {
    // Registered for the subtype of file URLs, so it competes with the built-in handler for the
    // very reference the fixture reads by path.
    static RecordingFactory factory(URLDataHandlerSubType);
    Handle byPath = fileReference(m_path);
    {
        const RegisteredRecorder recorder(factory);
        MovieFacts facts;
        EXPECT_EQ(readMovie(byPath, URLDataHandlerSubType, facts), noErr);
        EXPECT_EQ(facts, m_byPath);
        EXPECT_FALSE(factory.recording.sent.empty()) << "the client's handler served";
    }
    // The recording outlives the registration. Without clearing the log, the requests of the first
    // read would still be there and the check for an empty one would fail.
    factory.recording.sent.clear();
    MovieFacts facts;
    EXPECT_EQ(readMovie(byPath, URLDataHandlerSubType, facts), noErr);
    EXPECT_TRUE(factory.recording.sent.empty()) << "the built-in serves again";
    DisposeHandle(byPath);
}

// The writing road: FlattenMovieDataToDataRef through a registered handler.
class MovieThroughDataHandlerSink : public MovieThroughDataHandler {
  protected:
    // Flattens the 2vuy clip to the URL through the handler of the type;
    // the toolkit's status.
    OSErr flattenTo(const std::string &url, OSType type, long createFlags = 0x90000000) const {
        const tessik::testing::OpenedMovie movie(m_path);
        const auto reference = CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR(url.c_str()))));
        constexpr OSType kPlayer = 0x54564F44; // 'TVOD'
        // The result is expected to be null on success as well as on failure, so it tells nothing
        // about the outcome; the status has to come from GetMoviesError. The handler sees the
        // default flags as a request to delete an existing file, and 0 as none.
        EXPECT_EQ(FlattenMovieDataToDataRef(movie.get(), 0, reference->getHandle(), type, kPlayer, -1, createFlags),
                  nullptr);
        return GetMoviesError();
    }

    tessik::testing::TemporaryFolder m_folder;
};

// The requests of a whole write, after the opening ones: writes, then the
// size, the flush and the close.
void expectWrites(const std::vector<SInt16> &sent, size_t opening, SInt16 write, SInt16 setSize) {
    // Needs at least one write besides the three closing requests. An ASSERT here leaves only this
    // helper, and the calling test goes on.
    ASSERT_GT(sent.size(), opening + 3);
    // Stops short of the last three. Of 11 requests with 5 opening ones, indices 5, 6 and 7 must
    // be writes, and 8, 9 and 10 are the size, the flush and the close.
    for (size_t i = opening; i + 3 < sent.size(); ++i) {
        EXPECT_EQ(sent[i], write) << i;
    }
    EXPECT_EQ(std::vector<SInt16>(sent.end() - 3, sent.end()),
              (std::vector<SInt16>{setSize, kDataHFlushDataSelect, kDataHCloseForWriteSelect}));
}

TEST_F(MovieThroughDataHandlerSink, CopiesAMovieToAFileAndToACountingStream) {
    static RecordingFactory factory(CDataHandler::sIOStreamDataHandlerType);
    const RegisteredRecorder recorder(factory);
    const std::string path = m_folder / "copy.mov";
    // Fills the target with 1 MiB of other bytes first. If the old file were written over in
    // place, what remained of it past the end of a shorter copy would show in the comparison
    // below.
    tessik::testing::writeAll(path, std::string(1 << 20, 'x'));
    ASSERT_EQ(flattenTo("file://" + path, CDataHandler::sIOStreamDataHandlerType), noErr);
    // Chosen beside the stream data handler by its usage flags, then driven
    // as a movie file is written; the file is exactly what was written.
    const Recording &sent = factory.recording;
    const std::vector<SInt16> opening = {kDataHCanUseDataRefSelect, kDataHSetDataRefSelect, kDataHCreateFileSelect,
                                         kDataHSetTervoFileTypeSelect, kDataHOpenForWriteSelect};
    ASSERT_GT(sent.sent.size(), opening.size());
    EXPECT_EQ(std::vector<SInt16>(sent.sent.begin(), sent.sent.begin() + 5), opening);
    expectWrites(sent.sent, opening.size(), kDataHWrite64Select, kDataHSetFileSize64Select);
    EXPECT_TRUE(sent.deleteExisting);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole movies.
    EXPECT_TRUE(tessik::testing::readAll(path) == sent.written);
    EXPECT_EQ(RecordingStreamHandler::s_live, 0);
    // Our reader takes the copy back through a stream reference, and ffmpeg
    // finds the source's streams and bytes in it.
    MovieFacts facts;
    const auto copy = CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR(("file://" + path).c_str()))));
    EXPECT_EQ(readMovie(copy->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), noErr);
    EXPECT_EQ(facts, m_byPath);
    EXPECT_EQ(tessik::testing::streamHashes(path), tessik::testing::streamHashes(m_path));
    EXPECT_NE(tessik::testing::streamHashes(path), "");
    // A counting stream of the file's size is sent the same bytes.
    const std::string file = sent.written;
    // The name sent refers to this same object, so the bytes had to be copied out before the
    // reset.
    factory.recording = Recording{};
    ASSERT_EQ(flattenTo("dummy://" + std::to_string(file.size()), CDataHandler::sIOStreamDataHandlerType, 0), noErr);
    EXPECT_TRUE(factory.recording.written == file);
    EXPECT_FALSE(factory.recording.deleteExisting);
}

TEST_F(MovieThroughDataHandlerSink, ChoosesByUsageFlagsAndFallsBackOnThe32BitForms) {
    constexpr OSType kType = 0x74736E6B; // 'tsnk'
    static RecordingFactory capable(kType);
    // Same type as the other factory but a different maker, so both are candidates for one
    // reference and each can be found again and withdrawn.
    static RecordingFactory readOnly(kType, 0x74737432 /* 'tst2' */);
    const RegisteredRecorder older(capable);
    const RegisteredRecorder newer(readOnly);
    // Set after both registrations, which clear the recordings. The flags now offer reading only,
    // which rules this handler out for a write though it was registered last; the other keeps the
    // stream handler's own flags.
    readOnly.recording.usageFlags = kDataHCanRead;
    capable.recording.only32BitForms = true;
    const std::string path = m_folder / "narrow.mov";
    ASSERT_EQ(flattenTo("file://" + path, kType), noErr);
    // One request and no more: it was asked what it can do and then passed over.
    EXPECT_EQ(readOnly.recording.sent, std::vector<SInt16>{kDataHCanUseDataRefSelect});
    expectWrites(capable.recording.sent, 5, kDataHWriteSelect, kDataHSetFileSizeSelect);
    EXPECT_TRUE(tessik::testing::readAll(path) == capable.recording.written);
    // The same file as through the 64-bit forms.
    const std::string wide = m_folder / "wide.mov";
    // This type belongs to the plain stream data handler, so neither recorder takes part in the
    // second file.
    ASSERT_EQ(flattenTo("file://" + wide, CDataHandler::sIOStreamDataHandlerType), noErr);
    EXPECT_TRUE(tessik::testing::readAll(path) == tessik::testing::readAll(wide));
}

TEST_F(MovieThroughDataHandlerSink, AnUnansweredFileTypeOrFlushIsNoFailureAndAnyOtherAnswerEndsTheWrite) {
    constexpr OSType kType = 0x7473666C; // 'tsfl'
    static RecordingFactory factory(kType);
    const RegisteredRecorder recorder(factory);
    const std::vector<SInt16> whole = {kDataHSetFileSize64Select, kDataHFlushDataSelect, kDataHCloseForWriteSelect};
    // Each row names the request to fail, the answer, the status expected and how the log must
    // end. Failures up to the open end without a close request. After it, a failed write or size
    // skips what remains but still closes. With skip 2 the third write fails, so the log ends in
    // two writes and the close.
    const struct {
        SInt16 selector;
        int skip;
        ComponentResult answer;
        OSErr status;
        std::vector<SInt16> last; // the last requests sent
    } cases[] = {
        {kDataHSetTervoFileTypeSelect, 0, badComponentSelector, noErr, whole},
        {kDataHFlushDataSelect, 0, badComponentSelector, noErr, whole},
        {kDataHSetTervoFileTypeSelect, 0, -39, -39, {kDataHCreateFileSelect, kDataHSetTervoFileTypeSelect}},
        {kDataHCreateFileSelect, 0, badComponentSelector, paramErr, {kDataHSetDataRefSelect, kDataHCreateFileSelect}},
        {kDataHOpenForWriteSelect, 0, -54, -54, {kDataHSetTervoFileTypeSelect, kDataHOpenForWriteSelect}},
        {kDataHWrite64Select, 2, -34, -34, {kDataHWrite64Select, kDataHWrite64Select, kDataHCloseForWriteSelect}},
        {kDataHSetFileSize64Select,
         0,
         -34,
         -34,
         {kDataHWrite64Select, kDataHSetFileSize64Select, kDataHCloseForWriteSelect}},
        {kDataHFlushDataSelect, 0, -36, -36, whole},
        {kDataHCloseForWriteSelect, 0, -37, -37, whole},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(tessik::getSelectorName(test.selector)) + " answering " + std::to_string(test.answer));
        // Clears the log and the used-up skip of the row before.
        factory.recording = Recording{};
        factory.recording.failingSelector = test.selector;
        factory.recording.skip = test.skip;
        factory.recording.failure = test.answer;
        // The rows share one file name, so a row may find the file an earlier one left; the
        // default create flags ask for it to be deleted.
        EXPECT_EQ(flattenTo("file://" + (m_folder / "failing.mov"), kType), test.status);
        const std::vector<SInt16> &sent = factory.recording.sent;
        // Without enough requests, the iterator below would start before the log's beginning.
        ASSERT_GE(sent.size(), test.last.size());
        EXPECT_EQ(std::vector<SInt16>(sent.end() - long(test.last.size()), sent.end()), test.last);
        // Holds even for the row where the close request is refused: the instance is destroyed all
        // the same.
        EXPECT_EQ(RecordingStreamHandler::s_live, 0) << "the handler is closed";
    }
}

} // namespace
