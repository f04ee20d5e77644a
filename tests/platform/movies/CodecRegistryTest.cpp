/*
 * Tests the component registry as codec clients see it: searching, calling, built-in codecs and
 * their names. Small entry routines stand in for real codecs and are registered under a type of
 * their own, so searches for it meet nothing built in. The registry is shared by the whole
 * process, so the tests that register components also unregister them. Built-in codecs are looked
 * up after EnterMovies.
 */
#include "platform/movies/ComponentCalls.h"
#include "platform/movies/FourCharCode.h"
#include "platform/movies/ImageCompression.h"
#include "platform/movies/Movies.h"
#include "platform/movies/SoundDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr OSType kType = FourCC("tReg");

// Opening and closing must answer 0 to succeed; the 7 marks any other request as having reached
// this routine.
ComponentResult plainEntry(ComponentParameters *params, Handle) {
    return params->what == kComponentOpenSelect || params->what == kComponentCloseSelect ? 0 : 7;
}

ComponentResult throwingEntry(ComponentParameters *params, Handle) {
    // Throws for selector 1 alone, so opening, closing and other requests still succeed.
    if (params->what == 1) {
        throw std::runtime_error("escaped");
    }
    return noErr;
}

Component add(OSType subType, OSType manufacturer, ComponentRoutineUPP entry = plainEntry, UInt32 flags = 0) {
    const ComponentDescription description{kType, subType, manufacturer, flags, 0};
    return RegisterComponent(&description, entry, 1, nullptr, nullptr, nullptr);
}

// Walks the registry by passing each hit back as the place to go on from, starting with nullptr.
// The description is taken by value because the search wants a pointer it may write through.
std::vector<Component> found(ComponentDescription looking) {
    std::vector<Component> all;
    for (Component c = FindNextComponent(nullptr, &looking); c != nullptr; c = FindNextComponent(c, &looking)) {
        all.push_back(c);
    }
    return all;
}

// A Pascal string keeps its length in the first byte and has no terminator to rely on.
std::string name(const UInt8 *pascal) { return std::string(reinterpret_cast<const char *>(pascal + 1), pascal[0]); }

TEST(CodecRegistry, SearchesNewestFirstWithWildcards) {
    const Component older = add(FourCC("aaaa"), FourCC("mk01"));
    const Component newer = add(FourCC("aaaa"), FourCC("mk02"), plainEntry, 0x5);
    const Component other = add(FourCC("bbbb"), FourCC("mk01"));
    // A zero subtype or manufacturer matches anything, and hits come newest first.
    EXPECT_EQ(found({kType, FourCC("aaaa"), 0, 0, 0}), (std::vector<Component>{newer, older}));
    EXPECT_EQ(found({kType, 0, FourCC("mk01"), 0, 0}), (std::vector<Component>{other, older}));
    // The last two numbers are the wanted flags and their mask. 0x5 & 0x4 is 0x4, so newer matches
    // although it has another flag set; older has 0 and does not.
    EXPECT_EQ(found({kType, FourCC("aaaa"), 0, 0x4, 0x4}), (std::vector<Component>{newer}));
    EXPECT_EQ(found({kType, FourCC("cccc"), 0, 0, 0}), std::vector<Component>{});
    // A client's component overrides a built-in one of the same kind.
    ASSERT_EQ(EnterMovies(), noErr);
    const ComponentDescription decoder{decompressorComponentType, FourCC("dvc "), 0, 0, 0};
    const Component client = RegisterComponent(&decoder, plainEntry, 1, nullptr, nullptr, nullptr);
    ComponentDescription looking = decoder;
    EXPECT_EQ(FindNextComponent(nullptr, &looking), client);
    // Left registered, the client's decoder would go on answering searches for this type in later
    // tests.
    for (Component registered : {older, newer, other, client}) {
        EXPECT_EQ(UnregisterComponent(registered), noErr);
    }
}

TEST(CodecRegistry, AnExceptionFromAnEntryAnswersParamErr) {
    const Component component = add(FourCC("thro"), 0, throwingEntry);
    ComponentInstance instance = OpenComponent(component);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CallComponentRequest(instance, 1, 42), paramErr);
    // The instance has to stay usable after the exception: the same call with another selector
    // still reaches the entry.
    EXPECT_EQ(CallComponentRequest(instance, 2, 42), noErr);
    EXPECT_EQ(CloseComponent(instance), noErr);
    EXPECT_EQ(UnregisterComponent(component), noErr);
}

// One table of what FFmpeg decodes and encodes of our codec types.
TEST(CodecRegistry, BuiltInCodecsFollowFFmpeg) {
    ASSERT_EQ(EnterMovies(), noErr);
    const struct {
        const char *code;
        bool decodes;
        bool encodes;
        std::vector<OSType> pixelFormats;
    } cases[] = {
        {"raw ", true, true, {32, 24}},
        {"2vuy", true, true, {FourCC("2vuy"), FourCC("yuvs")}},
        {"dvc ", true, true, {FourCC("2vuy"), FourCC("yuvs")}},
        {"jpeg", true, true, {FourCC("2vuy"), FourCC("yuvs")}},
        {"avc1", true, true, {FourCC("2vuy"), FourCC("yuvs")}}, // libx264
        {"png ", true, true, {32}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.code);
        // FourCC takes an array of four characters and a terminator, and the table holds plain
        // pointers. Codes must therefore be exactly four characters long, padded with a space
        // where needed, as in "png ".
        const OSType code = FourCC(*reinterpret_cast<const char(*)[5]>(test.code));
        // Naming the manufacturer keeps components registered by others out of the answer.
        ComponentDescription decoder{decompressorComponentType, code, FourCC("tssk"), 0, 0};
        ComponentDescription encoder{compressorComponentType, code, FourCC("tssk"), 0, 0};
        const Component decompressor = FindNextComponent(nullptr, &decoder);
        EXPECT_EQ(decompressor != nullptr, test.decodes);
        EXPECT_EQ(FindNextComponent(nullptr, &encoder) != nullptr, test.encodes);
        if (decompressor == nullptr) {
            continue;
        }
        Handle formats = nullptr;
        ASSERT_EQ(GetComponentPublicResource(decompressor, codecInfoResourceType, 1, &formats), noErr);
        // The resource is a bare list of four-byte codes, so its length gives the count: 8 bytes
        // for "raw " are the two entries 32 and 24.
        std::vector<OSType> listed(size_t(GetHandleSize(formats)) / sizeof(OSType));
        std::memcpy(listed.data(), *formats, listed.size() * sizeof(OSType));
        EXPECT_EQ(listed, test.pixelFormats);
        DisposeHandle(formats);
        Handle none = nullptr;
        // There is one such resource per decompressor, so number 2 must be refused.
        EXPECT_EQ(GetComponentPublicResource(decompressor, codecInfoResourceType, 2, &none), -192);
    }
}

TEST(CodecRegistry, NamesFromOurTable) {
    CodecInfo info{};
    ASSERT_EQ(GetCodecInfo(&info, FourCC("dvc "), nullptr), noErr);
    EXPECT_EQ(name(info.typeName), "DV NTSC");
    EXPECT_EQ(GetCodecInfo(&info, FourCC("zzzz"), nullptr), noCodecErr);
    // Zero is no wildcard here, unlike in the component search.
    EXPECT_EQ(GetCodecInfo(&info, 0, nullptr), noCodecErr);
    // Room for the longest Pascal string: one length byte and 255 characters.
    UInt8 sound[256] = {0};
    ASSERT_EQ(GetCompressionName(FourCC("twos"), sound), noErr);
    EXPECT_EQ(name(sound), "16-bit big-endian PCM");
    EXPECT_EQ(GetCompressionName(FourCC("zzzz"), sound), noCodecErr);
}

} // namespace
