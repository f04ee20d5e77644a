// A client of the media classes: what an editing application asks of each
// clip it is given (length, start timecode, reel, frame size, pixel aspect,
// field order and sound), through the per-URL queries. Arguments are movie
// file paths or media URLs ("faux://", "mediaserver://...").
#include "tessik/Tessik.h"

#include <cstdio>
#include <cstring>

namespace {

using tessik::CVideoUtilities;

CURLRef urlFor(const char *argument) {
    const tessik::CStringRef text(new tessik::CString(argument, kCFStringEncodingUTF8));
    if (std::strstr(argument, "://") != nullptr) {
        return CURLRef(new CURL(text));
    }
    return CURLRef(new CURL(text, false));
}

const char *fieldOrderName(int dominance) {
    switch (dominance) {
    case 1:
        return "progressive";
    case 2:
        return "upper field first";
    case 3:
        return "lower field first";
    default:
        return "undetermined";
    }
}

void describe(const char *argument) {
    const CURLRef url = urlFor(argument);
    tessik::CTimeCode start;
    const tessik::CTimeCode length = CVideoUtilities::getMediaDuration(url, &start);
    const tessik::CTolmRect bounds = CVideoUtilities::getMediaNaturalBounds(url);
    const tessik::CStringRef reel = CVideoUtilities::getMediaReelName(url);
    std::printf("  length %s at %.2f fps, starting at %s\n", length.toString()->getUTF8Ptr(), length.m_rate,
                start.toString()->getUTF8Ptr());
    std::printf("  reel \"%s\"\n", reel.isNull() ? "" : reel->getUTF8Ptr());
    std::printf("  frame %d x %d, pixel aspect %.3f, %s\n", bounds.right - bounds.left, bounds.bottom - bounds.top,
                CVideoUtilities::getMediaPixelAspect(url),
                fieldOrderName(CVideoUtilities::getMediaNaturalFieldDominance(url)));
    std::printf("  sound: %s\n", CVideoUtilities::mediaHasAudio(url) ? "yes" : "no");
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MOVIE-OR-MEDIA-URL...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::printf("%s\n", argv[i]);
        try {
            describe(argv[i]);
        } catch (const tessik::CException &e) {
            std::printf("  cannot be read: %s\n", e.getMessage());
            status = 1;
        }
    }
    return status;
}
