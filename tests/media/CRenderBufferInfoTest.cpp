/*
 * Checks the description of a render buffer: the values it derives when they are passed as zero,
 * its comparison, its table of pixel depths, and the tags it writes into image descriptions.
 * Constructing one also registers the float pixel format with the platform, once per process,
 * through a static flag that all instances share. The tagging tests work on handles made by a
 * small fixture, and platform failures are forced by a scope object that lifts them again when it
 * ends.
 */
#include "tessik/media/CRenderBufferInfo.h"

#include "platform/movies/FourCharCode.h"
#include "platform/movies/MoviesTesting.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tessik::testing::thrown;

using tessik::CRenderBufferInfo;

namespace {

// A handle holding one bare image description of the codec type.
struct ImageDescriptionFixture {
    explicit ImageDescriptionFixture(OSType codec) : handle(NewHandle(sizeof(ImageDescription))) {
        // Cleared first, so that a vendor still at zero later proves that nothing was written
        // there.
        std::memset(*handle, 0, sizeof(ImageDescription));
        // The size must cover the bare description, because extensions are appended behind it and
        // counted on top.
        description()->idSize = sizeof(ImageDescription);
        description()->cType = codec;
    }
    ~ImageDescriptionFixture() { DisposeHandle(handle); }
    // Looked up anew at each call, as adding an extension resizes the handle and may move its
    // block.
    ImageDescription *description() const { return reinterpret_cast<ImageDescription *>(*handle); }
    ImageDescriptionHandle typed() const { return reinterpret_cast<ImageDescriptionHandle>(handle); }
    Handle handle;
};

struct RefusalScope {
    // Platform calls that honour the forced status fail with it while the object lives. The
    // destructor lifts it even if the test leaves the scope by an exception.
    explicit RefusalScope(OSStatus status) { platform::movies::testing::forceRefusal(status); }
    ~RefusalScope() { platform::movies::testing::forceRefusal(noErr); }
};

} // namespace

TEST(CRenderBufferInfo, DefaultsFillWhatIsLeftAtZero) {
    struct Case {
        int32_t format, height, width;
        int32_t rowBytes;
        float pixelAspect;
        int32_t matrix;
    };
    // Rows are rounded up to whole bytes and then to a multiple of 32: ten 'YVU9' pixels of 9 bits
    // are 90 bits, 12 bytes, so 32. The pixel aspect is the width over that of the same picture in
    // square pixels: 1280 / 1920 is 2/3 at 1080 lines and 720 / 768 is 0.9375 at 576. The matrix
    // is 2 for the 720 and 1080 line pictures in 'r4fl', '2vuy' and 'v408', 1 for 486 and 576
    // lines, and 0 for the RGB depths.
    const Case cases[] = {
        {int32_t(FourCC("2vuy")), 486, 720, 1440, 1.125f, 1},
        {int32_t(FourCC("2vuy")), 1080, 1920, 3840, 1.0f, 2},
        {32, 1, 1, 32, 1.0f, 0},
        {int32_t(FourCC("r4fl")), 720, 1280, 20480, 1.0f, 2},
        {int32_t(FourCC("YVU9")), 1, 10, 32, 1.0f, 0},
        {int32_t(FourCC("y420")), 576, 720, 2880, 0.9375f, 1},
        {int32_t(FourCC("v408")), 1080, 1280, 5120, 2.0f / 3.0f, 2},
        {24, 1080, 1440, 4320, 0.75f, 0},
        {int32_t(FourCC("abcd")), 480, 720, 2880, 1.125f, 0}, // unknown formats count 32 bits
    };
    for (const Case &c : cases) {
        const CRenderBufferInfo info(c.format, c.height, c.width, 0, 0, 0.0f, 1.0f, 0);
        EXPECT_EQ(info.m_alignment, 32);
        EXPECT_EQ(info.m_rowBytes, c.rowBytes) << c.width << "x" << c.height;
        EXPECT_EQ(info.m_pixelAspect, c.pixelAspect) << c.width << "x" << c.height;
        EXPECT_EQ(info.m_ycbcrMatrix, c.matrix) << c.width << "x" << c.height;
    }
}

TEST(CRenderBufferInfo, GivenValuesStay) {
    // The row length is neither raised to the 1440 bytes the pixels take nor rounded to the
    // alignment of 16: what the caller gives is kept.
    const CRenderBufferInfo info(int32_t(FourCC("2vuy")), 480, 720, 100, 16, 1.0f, 1.0f, 2);
    EXPECT_EQ(info.m_rowBytes, 100);
    EXPECT_EQ(info.m_alignment, 16);
    EXPECT_EQ(info.m_pixelAspect, 1.0f);
    EXPECT_EQ(info.m_ycbcrMatrix, 2);
    // A width that overflows the row never fails construction.
    const CRenderBufferInfo huge(int32_t(FourCC("r4fl")), 1, 0x7FFFFFFF, 0, 0, 0.0f, 1.0f, 0);
    EXPECT_EQ(huge.m_width, 0x7FFFFFFF);

    // The default constructor derives nothing: alignment and aspect stay 0, and the extra factor
    // starts at 1.
    const CRenderBufferInfo empty;
    EXPECT_EQ(empty.m_alignment, 0);
    EXPECT_EQ(empty.m_pixelAspect, 0.0f);
    EXPECT_EQ(empty.m_extraFactor, 1.0f);
}

TEST(CRenderBufferInfo, EqualityAndHD) {
    const CRenderBufferInfo a(32, 720, 1280, 0, 0, 0.0f, 1.0f, 0);
    CRenderBufferInfo b = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a.isHD());
    // The extra factor takes part in the comparison, so two buffers of one size and format can
    // still differ.
    b.m_extraFactor = 2.0f;
    EXPECT_TRUE(a != b);
    // More lines than 720 are not enough by themselves: 1000 lines do not count as HD.
    EXPECT_FALSE(CRenderBufferInfo(32, 1000, 1280, 0, 0, 0.0f, 1.0f, 0).isHD());
}

TEST(CRenderBufferInfo, BitsPerPixel) {
    struct Case {
        int32_t format;
        int bits;
    };
    // The formats 33 to 40 are 32 plus their depth, so 36 gives 4 bits. Values that are no known
    // format, such as 0, -8 and 12, fall back to 32.
    const Case cases[] = {{1, 1},
                          {24, 24},
                          {33, 1},
                          {34, 2},
                          {36, 4},
                          {40, 8},
                          {int32_t(FourCC("24BG")), 24},
                          {int32_t(FourCC("yuvu")), 16},
                          {int32_t(FourCC("L565")), 16},
                          {int32_t(FourCC("Y211")), 8},
                          {int32_t(FourCC("YVU9")), 9},
                          {int32_t(FourCC("r4fl")), 128},
                          {0, 32},
                          {-8, 32},
                          {12, 32}};
    for (const Case &c : cases) {
        EXPECT_EQ(CRenderBufferInfo::getBitsPerPixel(c.format), c.bits) << c.format;
    }
}

TEST(CRenderBufferInfo, TheFloatFormatIsRegisteredOnce) {
    // Built before the count is read, so the registration has happened by then, whether or not an
    // earlier test caused it.
    const CRenderBufferInfo first;
    const int registrations = platform::movies::testing::pixelFormatRegistrations();
    const CRenderBufferInfo second(32, 1, 1, 0, 0, 0.0f, 1.0f, 0);
    const CRenderBufferInfo third = second;
    EXPECT_EQ(platform::movies::testing::pixelFormatRegistrations(), registrations);
    EXPECT_TRUE(CRenderBufferInfo::m_registeredFormatsWithKesto);

    ICMPixelFormatInfo info{};
    // Tells the platform how much of the structure it may fill, so it has to be set before the
    // call.
    info.size = sizeof info;
    ASSERT_EQ(ICMGetPixelFormatInfo(FourCC("r4fl"), &info), noErr);
    EXPECT_EQ(info.formatFlags, kICMPixelFormatHasAlphaChannel);
    EXPECT_EQ(info.bitsPerPixel[0], 128);
    // The format has a single plane, so the entry for a second one is 0.
    EXPECT_EQ(info.bitsPerPixel[1], 0);
    // A 16.16 fixed-point number: 2 + 0x3333 / 65536 is about 2.2.
    EXPECT_EQ(info.defaultGammaLevel, 0x00023333);
}

TEST(CRenderBufferInfo, TagsOfImageDescriptions) {
    const CRenderBufferInfo hdFloat(int32_t(FourCC("r4fl")), 1080, 1920, 0, 0, 0.0f, 1.0f, 0);
    ImageDescriptionFixture floatImage(FourCC("r4fl"));
    hdFloat.addTagsToImageDescription(floatImage.typed());
    EXPECT_EQ(OSType(floatImage.description()->vendor), FourCC("Zovk"));
    // The added 18 bytes are the extension's size and type, 8 bytes, and its 10 bytes of data.
    EXPECT_EQ(floatImage.description()->idSize, SInt32(sizeof(ImageDescription) + 18));
    Handle colour = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(floatImage.typed(), &colour, long(FourCC("colr")), 1), noErr);
    // The data is 'nclc' and three big-endian 16-bit ones. The length is given explicitly because
    // the text contains zero bytes.
    EXPECT_EQ(std::string(*colour, size_t(GetHandleSize(colour))), std::string("nclc\0\1\0\1\0\1", 10));
    // The platform hands out a copy of the extension, which belongs to the caller.
    DisposeHandle(colour);

    const CRenderBufferInfo sd(int32_t(FourCC("2vuy")), 486, 720, 0, 0, 0.0f, 1.0f, 0);
    ImageDescriptionFixture sdImage(FourCC("2vuy"));
    // A standard definition '2vuy' picture gets neither a vendor nor an extension, so the
    // description keeps its bare size.
    sd.addTagsToImageDescription(sdImage.typed());
    EXPECT_EQ(sdImage.description()->vendor, 0);
    EXPECT_EQ(sdImage.description()->idSize, SInt32(sizeof(ImageDescription)));
}

TEST(CRenderBufferInfo, TaggingErrors) {
    const CRenderBufferInfo hd(int32_t(FourCC("2vuy")), 1080, 1920, 0, 0, 0.0f, 1.0f, 0);
    ImageDescriptionFixture image(FourCC("2vuy"));
    {
        // The refusal is confined to this block, so the checks after it meet a platform that works
        // again.
        const RefusalScope refusal(paramErr);
        try {
            hd.addTagsToImageDescription(image.typed());
            ADD_FAILURE() << "no exception";
        } catch (const tessik::CException &e) {
            // Kind, platform error and message are compared one by one, which is why the exception
            // is caught here by hand.
            EXPECT_EQ(e.getKind().word(), tessik::kinds::kParam);
            EXPECT_EQ(e.getError(), paramErr);
            EXPECT_STREQ(e.getMessage(), "error: Failed to set 709 image description extension: -50");
        }
    }
    EXPECT_EQ(thrown([&] { hd.addTagsToImageDescription(nullptr); }), "0x02000000 Error: description is null!");
    // Eight bytes are less than a bare description. The length reported is that of the handle, as
    // its contents were never filled in.
    Handle tiny = NewHandle(8);
    EXPECT_EQ(thrown([&] { hd.addTagsToImageDescription(reinterpret_cast<ImageDescriptionHandle>(tiny)); }),
              "0x01000000 image description too short: 8 bytes");
    DisposeHandle(tiny);
}
