#include "platform/movies/Movies.h"
#include "tessik/base/CSTR.h"
#include "tessik/components/CIOStreamDataHandler.h"
#include "tests/support/MovieFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessik::CComponentObject;
using tessik::CDataHandler;

namespace {

constexpr OSType kMaker = 0x74657374; // 'test'

// The stream data handler with every request it gets recorded, and a
// status it can be told to answer to scheduled reads.
class RecordingStreamHandler : public CIOStreamDataHandler {
  public:
    using CIOStreamDataHandler::CIOStreamDataHandler;

    ComponentResult subComponentMainEntry(ComponentParameters *params) override {
        s_selectors.push_back(params->what);
        if (params->what == kDataHScheduleData64Select && s_readAnswer != noErr) {
            return s_readAnswer;
        }
        return CIOStreamDataHandler::subComponentMainEntry(params);
    }

    static inline std::vector<SInt16> s_selectors;
    static inline ComponentResult s_readAnswer = noErr;
};

class RecordingFactory : public CComponentObject::CComponentObjectFactory {
  public:
    explicit RecordingFactory(OSType subType)
        : CComponentObjectFactory(ComponentDescription{CDataHandler::componentType, subType, kMaker, 0, 0}) {}
    CComponentObject *makeInstance(ComponentInstance instance) override { return new RecordingStreamHandler(instance); }
};

// What the tests compare of two readings of one movie.
struct MovieFacts {
    long tracks = 0;
    TimeValue duration = 0;
    TimeScale scale = 0;
    std::vector<long> samples;
    std::string firstSample;
    friend bool operator==(const MovieFacts &, const MovieFacts &) = default;
};

MovieFacts factsOf(Movie movie) {
    MovieFacts facts{GetMovieTrackCount(movie), GetMovieDuration(movie), GetMovieTimeScale(movie), {}, {}};
    for (long index = 1; index <= facts.tracks; ++index) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, index));
        facts.samples.push_back(GetMediaSampleCount(media));
        if (index == 1) {
            Handle bytes = NewHandle(0);
            long size = 0;
            EXPECT_EQ(
                GetMediaSample(media, bytes, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
                noErr);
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
    if (movie != nullptr) {
        facts = factsOf(movie);
        DisposeMovie(movie);
    }
    return status;
}

Handle fileReference(const std::string &path) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                           CFIndex(path.size()), false);
    Handle dataRef = nullptr;
    OSType type = 0;
    EXPECT_EQ(QTNewDataReferenceFromCFURL(url, 0, &dataRef, &type), noErr);
    CFRelease(url);
    return dataRef;
}

// Registers the recorder for the type and withdraws it at the end.
class RegisteredRecorder {
  public:
    explicit RegisteredRecorder(RecordingFactory &factory) {
        CComponentObject::sRegister(&factory);
        const ComponentDescription looking = factory.getDescription();
        m_component = FindNextComponent(nullptr, &looking);
        RecordingStreamHandler::s_selectors.clear();
        RecordingStreamHandler::s_readAnswer = noErr;
    }
    RegisteredRecorder(const RegisteredRecorder &) = delete;
    RegisteredRecorder &operator=(const RegisteredRecorder &) = delete;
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
        ASSERT_EQ(readMovie(byPath, URLDataHandlerSubType, m_byPath), noErr);
        DisposeHandle(byPath);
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
        const std::vector<SInt16> &sent = RecordingStreamHandler::s_selectors;
        // Asked for its usage flags beside the stream data handler, then
        // opened, sized and read in scheduled blocks.
        const std::vector<SInt16> opening = {kDataHCanUseDataRefSelect, kDataHSetDataRefSelect, kDataHOpenForReadSelect,
                                             kDataHGetFileSize64Select};
        ASSERT_GT(sent.size(), opening.size() + 1);
        EXPECT_EQ(std::vector<SInt16>(sent.begin(), sent.begin() + 4), opening);
        for (size_t i = opening.size(); i + 1 < sent.size(); ++i) {
            EXPECT_EQ(sent[i], kDataHScheduleData64Select) << i;
        }
        EXPECT_EQ(sent.back(), kDataHCloseForReadSelect);
    }
    MovieFacts plain;
    EXPECT_EQ(readMovie(streamReference()->getHandle(), CDataHandler::sIOStreamDataHandlerType, plain), noErr)
        << "the stream data handler itself serves once the recorder is gone";
    EXPECT_EQ(plain, m_byPath);
}

TEST_F(MovieThroughDataHandler, AHandlersFailureIsTheToolkitsStatus) {
    static RecordingFactory factory(CDataHandler::sIOStreamDataHandlerType);
    const RegisteredRecorder recorder(factory);
    RecordingStreamHandler::s_readAnswer = -39;
    MovieFacts facts;
    EXPECT_EQ(readMovie(streamReference()->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), -39);
    EXPECT_EQ(GetMoviesError(), -39);

    const auto missing = CDataHandler::MakeIOStreamDataRef(CURLRef(new CURL(tessik::CSTR("file:///no/such/movie"))));
    EXPECT_EQ(readMovie(missing->getHandle(), CDataHandler::sIOStreamDataHandlerType, facts), -50);
    EXPECT_EQ(GetMoviesError(), -50);
    EXPECT_EQ(readMovie(missing->getHandle(), 0x6e6f6e65 /* 'none' */, facts), cantFindHandler);
}

TEST_F(MovieThroughDataHandler, AClientHandlerForFileURLsComesBeforeTheBuiltIn) {
    static RecordingFactory factory(URLDataHandlerSubType);
    Handle byPath = fileReference(m_path);
    {
        const RegisteredRecorder recorder(factory);
        MovieFacts facts;
        EXPECT_EQ(readMovie(byPath, URLDataHandlerSubType, facts), noErr);
        EXPECT_EQ(facts, m_byPath);
        EXPECT_FALSE(RecordingStreamHandler::s_selectors.empty()) << "the client's handler served";
    }
    RecordingStreamHandler::s_selectors.clear();
    MovieFacts facts;
    EXPECT_EQ(readMovie(byPath, URLDataHandlerSubType, facts), noErr);
    EXPECT_TRUE(RecordingStreamHandler::s_selectors.empty()) << "the built-in serves again";
    DisposeHandle(byPath);
}

} // namespace
