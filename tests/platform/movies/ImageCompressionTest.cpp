/*
 * Checks image description extensions, pixel format records and image description properties. The
 * fixture holds one description in a handle; its helpers add an extension, fetch one by type and
 * index, or expose the raw bytes stored behind the fixed struct. Tests write through the API and
 * then compare both the raw atoms and what the getters return. The property test builds on the
 * same extensions, since aperture and field values are read from them.
 */
#include "platform/movies/ImageCompression.h"

#include "platform/movies/FourCharCode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Owns the description handle. Adding an extension grows the block, which may move it, so
// description() dereferences the handle afresh on each call and its result should not be kept
// across an add().
class ImageDescriptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_handle = NewHandle(sizeof(ImageDescription));
        std::memset(*m_handle, 0, sizeof(ImageDescription));
        // With idSize equal to the struct size the description has no extensions yet; stored()
        // would return an empty string.
        description()->idSize = sizeof(ImageDescription);
    }
    void TearDown() override { DisposeHandle(m_handle); }

    ImageDescription *description() const { return reinterpret_cast<ImageDescription *>(*m_handle); }
    ImageDescriptionHandle typed() const { return reinterpret_cast<ImageDescriptionHandle>(m_handle); }

    // Disposes its own handle right after the call, so tests that read the payload back rely on
    // the description holding a copy.
    OSErr add(const std::string &payload, const char (&type)[5]) {
        Handle extension = NewHandle(Size(payload.size()));
        std::memcpy(*extension, payload.data(), payload.size());
        const OSErr status = AddImageDescriptionExtension(typed(), extension, long(FourCC(type)));
        DisposeHandle(extension);
        return status;
    }

    // Returns "(none)" when no handle came back, which keeps a missing extension apart from an
    // empty one, returned as "". A handle that does come back belongs to the caller and is
    // disposed here.
    std::string get(const char (&type)[5], long index, OSErr expected = noErr) {
        Handle extension = nullptr;
        EXPECT_EQ(GetImageDescriptionExtension(typed(), &extension, long(FourCC(type)), index), expected);
        if (extension == nullptr) {
            return "(none)";
        }
        std::string bytes(*extension, size_t(GetHandleSize(extension)));
        DisposeHandle(extension);
        return bytes;
    }

    std::string stored() const {
        return std::string(*m_handle + sizeof(ImageDescription),
                           size_t(description()->idSize) - sizeof(ImageDescription));
    }

    Handle m_handle = nullptr;
};

} // namespace

TEST_F(ImageDescriptionTest, ExtensionsAreStoredAsFileAtoms) {
    ASSERT_EQ(add(std::string("nclc\0\1\0\1\0\1", 10), "colr"), noErr);
    ASSERT_EQ(add("", "fiel"), noErr);
    ASSERT_EQ(add("ab", "colr"), noErr);
    // Each atom is an 8-byte header plus its payload: 10 + 8 = 18, 0 + 8 = 8 and 2 + 8 = 10.
    EXPECT_EQ(description()->idSize, SInt32(sizeof(ImageDescription) + 18 + 8 + 10));
    // Sizes are big-endian and include the header, so 18 is written 00 00 00 12. The explicit
    // string lengths are needed because the bytes contain zeros.
    const std::string atoms = std::string("\0\0\0\x12", 4) + "colr" + std::string("nclc\0\1\0\1\0\1", 10) +
                              std::string("\0\0\0\x08", 4) + "fiel" + std::string("\0\0\0\x0a", 4) + "colrab";
    EXPECT_EQ(stored(), atoms);
    EXPECT_EQ(get("colr", 1), std::string("nclc\0\1\0\1\0\1", 10));
    EXPECT_EQ(get("colr", 2), "ab");
    // The index counts from 1 among atoms of the same type, so 'fiel' is number 1 although it is
    // stored second.
    EXPECT_EQ(get("fiel", 1), "");
    EXPECT_EQ(get("colr", 3, codecExtensionNotFoundErr), "(none)");
    EXPECT_EQ(get("pasp", 1, codecExtensionNotFoundErr), "(none)");
    EXPECT_EQ(get("colr", 0, codecExtensionNotFoundErr), "(none)");
}

TEST_F(ImageDescriptionTest, DamagedAtomsEndTheList) {
    ASSERT_EQ(add("x", "colr"), noErr);
    // An atom that claims more than the description holds.
    unsigned char *atom = reinterpret_cast<unsigned char *>(*m_handle) + sizeof(ImageDescription);
    // Byte 3 is the low byte of the big-endian size. It now claims 64 bytes where 9 are stored, 8
    // of header and 1 of payload.
    atom[3] = 0x40;
    EXPECT_EQ(get("colr", 1, codecExtensionNotFoundErr), "(none)");
    atom[3] = 4; // shorter than its own header
    EXPECT_EQ(get("colr", 1, codecExtensionNotFoundErr), "(none)");
}

TEST_F(ImageDescriptionTest, BadArguments) {
    Handle extension = NewHandle(0);
    EXPECT_EQ(AddImageDescriptionExtension(nullptr, extension, 1), paramErr);
    EXPECT_EQ(AddImageDescriptionExtension(typed(), nullptr, 1), paramErr);
    // Four bytes cannot hold an ImageDescription, so the call must refuse the handle by its size.
    Handle tiny = NewHandle(4);
    EXPECT_EQ(AddImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(tiny), extension, 1), paramErr);
    EXPECT_EQ(GetImageDescriptionExtension(typed(), nullptr, 1, 1), paramErr);
    DisposeHandle(tiny);
    DisposeHandle(extension);
}

TEST(PixelFormatInfo, KeptPerFormatAndCopiedUpToTheCallersSize) {
    ICMPixelFormatInfo info{};
    // The caller states in size how many bytes its record has; the getter copies no more than
    // that.
    info.size = sizeof info;
    info.formatFlags = 3;
    info.bitsPerPixel[0] = 48;
    info.defaultGammaLevel = 0x10000;
    const OSType format = FourCC("tst1");
    ASSERT_EQ(ICMSetPixelFormatInfo(format, &info), noErr);

    ICMPixelFormatInfo read{};
    read.size = sizeof read;
    ASSERT_EQ(ICMGetPixelFormatInfo(format, &read), noErr);
    EXPECT_EQ(std::memcmp(&read, &info, sizeof info), 0);

    ICMPixelFormatInfo shortRead{};
    shortRead.size = 8; // size and flags only
    ASSERT_EQ(ICMGetPixelFormatInfo(format, &shortRead), noErr);
    EXPECT_EQ(shortRead.formatFlags, 3u);
    // The stored value is 48, but the field lies beyond the 8 bytes asked for and keeps its
    // initial zero.
    EXPECT_EQ(shortRead.bitsPerPixel[0], 0);

    EXPECT_EQ(ICMGetPixelFormatInfo(FourCC("none"), &read), paramErr);
    EXPECT_EQ(ICMSetPixelFormatInfo(format, nullptr), paramErr);
}

TEST_F(ImageDescriptionTest, EncodedSizeAndFieldProperties) {
    description()->width = 1440;
    description()->height = 1080;
    // Value starts at -1, so a failing call that wrote to the output would show up in the returned
    // number.
    auto property = [this](const char(&id)[5], size_t room, OSStatus expected) {
        SInt32 value = -1;
        EXPECT_EQ(ICMImageDescriptionGetProperty(typed(), kICMImageDescriptionPropertyClass, FourCC(id), room, &value,
                                                 nullptr),
                  expected)
            << id;
        return value;
    };
    // Without an aperture the description's own size.
    EXPECT_EQ(property("encw", 4, noErr), 1440);
    EXPECT_EQ(property("ench", 4, noErr), 1080);
    // The field property comes from a 'fiel' extension, and none has been added at this point.
    EXPECT_EQ(property("fiel", 2, kKestoPropertyNotSupportedErr), -1);

    // A 'tapt' extension whose 'enof' atom follows another aperture atom.
    const std::string clef("\0\0\0\x14"
                           "clef\0\0\0\0\x07\x80\0\0\x04\x38\0\0",
                           20);
    // Width and height are 16.16 fixed-point numbers after four bytes of version and flags: 0x05A0
    // and 0x8000 give 1440.5, 0x0438 gives 1080. The 'clef' atom before it has 0x0780, so taking
    // the first atom would yield a width of 1920.
    const std::string enof("\0\0\0\x14"
                           "enof\0\0\0\0\x05\xA0\x80\0\x04\x38\0\0",
                           20);
    ASSERT_EQ(add(clef + enof, "tapt"), noErr);
    ASSERT_EQ(add(std::string("\x02\x09", 2), "fiel"), noErr);
    EXPECT_EQ(property("encw", 4, noErr), 1440); // 1440.5 in whole pixels
    EXPECT_EQ(property("ench", 4, noErr), 1080);
    UInt8 fields[2] = {};
    size_t used = 0;
    EXPECT_EQ(
        ICMImageDescriptionGetProperty(typed(), kICMImageDescriptionPropertyClass, FourCC("fiel"), 2, fields, &used),
        noErr);
    EXPECT_EQ(used, 2u);
    EXPECT_EQ(fields[0], 2);
    EXPECT_EQ(fields[1], 9);

    // Two bytes are too few for the 32-bit width; the call reports the size and leaves the value
    // alone.
    EXPECT_EQ(property("encw", 2, kKestoPropertyBadValueSizeErr), -1);
    EXPECT_EQ(property("xxxx", 4, kKestoPropertyNotSupportedErr), -1);
    SInt32 value = 0;
    // The property ID is a known one, but under another class it is not supported.
    EXPECT_EQ(ICMImageDescriptionGetProperty(typed(), FourCC("sdes"), FourCC("encw"), 4, &value, nullptr),
              kKestoPropertyNotSupportedErr);
    EXPECT_EQ(
        ICMImageDescriptionGetProperty(typed(), kICMImageDescriptionPropertyClass, FourCC("encw"), 4, nullptr, nullptr),
        paramErr);
}
