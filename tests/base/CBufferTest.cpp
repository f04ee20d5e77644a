/*
 * Pins the ownership and bounds rules of the byte buffer. A buffer either owns storage, which
 * append and resize may replace, or wraps the caller's memory, which it may write to but never
 * resizes or frees. Later tests cover conversion from strings, the rule that picks a page copy for
 * large blocks, and appending whole files. Refused calls are checked twice where it matters: for
 * the exact kind word and message, which also fixes the order of the checks, and for contents left
 * as they were.
 */
#include "tessik/base/CBuffer.h"

#include "platform/toolbox/MacMemory.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/internal/LargeCopy.h"
#include "tests/support/Exceptions.h"

#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tessik::testing::thrown;

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CSTR;

namespace {

// Takes the length from the capacity rather than from a terminator, so zero bytes inside the
// buffer take part in comparisons.
std::string contents(const CBufferRef &buffer) { return std::string(buffer->getBufferPtr(), buffer->getCapacity()); }

class CBufferFileTest : public tessik::testing::TemporaryFolderTest {};

} // namespace

TEST(CBuffer, ConstructorsOwnOrWrap) {
    CBufferRef zeroed(new CBuffer(16, true));
    EXPECT_EQ(zeroed->getCapacity(), 16);
    EXPECT_EQ(contents(zeroed), std::string(16, '\0'));

    char caller[4] = {'w', 'r', 'a', 'p'};
    {
        // The last argument decides ownership: false wraps the caller's memory, true copies it.
        CBufferRef wrapping(new CBuffer(caller, 4, false));
        EXPECT_EQ(wrapping->getBufferPtr(), caller);
        wrapping->getModifiablePtr()[0] = 'W';
    }
    EXPECT_EQ(std::string(caller, 4), "Wrap") << "written in place and left alone by the destructor";

    CBufferRef copied(new CBuffer(caller, 4, true));
    EXPECT_NE(copied->getBufferPtr(), caller);
    // Copying a wrapping buffer gives one with storage of its own, so the caller's later change to
    // 'x' does not reach it.
    const CBuffer wrapper(caller, 4, false);
    CBufferRef copyOfWrapping(new CBuffer(wrapper));
    caller[0] = 'x';
    EXPECT_EQ(contents(copied), "Wrap");
    EXPECT_EQ(contents(copyOfWrapping), "Wrap");

    CBufferRef empty(new CBuffer(0, false));
    EXPECT_EQ(empty->getCapacity(), 0);
}

TEST(CBuffer, CopiesAHandle) {
    Handle handle = NewHandle(4);
    std::memcpy(*handle, "hndl", 4);
    // The size comes from the handle itself, and the bytes are copied, so the handle may be
    // changed or disposed of afterwards.
    CBufferRef copy(new CBuffer(handle));
    (*handle)[0] = 'x';
    EXPECT_EQ(contents(copy), "hndl");
    DisposeHandle(handle);
    Handle empty = NewHandle(0);
    EXPECT_EQ(CBufferRef(new CBuffer(empty))->getCapacity(), 0);
    DisposeHandle(empty);
    // The cast gives the null pointer the type of a Handle and so selects that constructor.
    EXPECT_EQ(thrown([] { CBuffer(static_cast<char **>(nullptr)); }), "0x02000000 Error: handle is null!");
}

TEST(CBuffer, BadConstructorArguments) {
    EXPECT_EQ(thrown([] { CBuffer(-1, false); }), "0x01000000 size is negative (-1)");
    EXPECT_EQ(thrown([] { CBuffer("x", -2, true); }), "0x01000000 size is negative (-2)");
    EXPECT_EQ(thrown([] { CBuffer(nullptr, 1, true); }), "0x02000000 Error: data is null!");
    EXPECT_EQ(thrown([] { CBuffer(tessik::CStringRef(), kCFStringEncodingUTF8); }), "0x02000000 Error: ref is null!");
}

TEST(CBuffer, DefaultBufferHasNoStorageUntilItGrows) {
    // Having no storage differs from having zero bytes: a buffer made with size 0 reports capacity
    // 0, while this one throws even when asked for its capacity. An append is what first gives it
    // storage.
    CBufferRef buffer(new CBuffer);
    EXPECT_EQ(thrown([&] { buffer->getCapacity(); }), "0x02000000 Error: m_data is null!");
    EXPECT_EQ(thrown([&] { buffer->getBufferPtr(); }), "0x02000000 Error: m_data is null!");
    EXPECT_EQ(thrown([&] { buffer->writeBuffer("x", 1, 0); }), "0x02000000 Error: m_data is null!");
    CBufferRef other(new CBuffer("0123456789", 10, true));
    buffer->append(other, 10);
    EXPECT_EQ(contents(buffer), "0123456789");
}

TEST(CBuffer, WriteBufferChecksInOrder) {
    CBufferRef buffer(new CBuffer(16, true));
    const char source[17] = "abcdefghijklmnop";
    buffer->writeBuffer(source, 16, 0);
    EXPECT_EQ(contents(buffer), "abcdefghijklmnop");
    // Ends exactly at the capacity, 14 + 2 = 16, and is still allowed.
    buffer->writeBuffer("XY", 2, 14);
    EXPECT_EQ(contents(buffer), "abcdefghijklmnXY");
    EXPECT_EQ(thrown([&] { buffer->writeBuffer(source, 1, 16); }),
              "0x01000000 can't write beyond buffer (len = 1, at = 16, m_capacity = 16)");
    // Both arguments are bad here. The message shows that the length is checked before the offset.
    EXPECT_EQ(thrown([&] { buffer->writeBuffer(source, 0, -5); }), "0x01000000 can't write zero bytes");
    EXPECT_EQ(thrown([&] { buffer->writeBuffer(source, 1, -1); }), "0x01000000 can't write at negative offset");
    EXPECT_EQ(thrown([&] { buffer->writeBuffer(nullptr, 1, 0); }), "0x02000000 Error: source is null!");
    EXPECT_EQ(contents(buffer), "abcdefghijklmnXY");
}

TEST(CBuffer, WriteBufferBoundDoesNotOverflow) {
    CBufferRef buffer(new CBuffer(16, true));
    // Added as ints, INT_MAX + 8 goes past the range and would typically wrap to a negative sum,
    // which a plain comparison with 16 would let through. The bound has to be tested without that
    // addition; the second case puts the huge value in the offset instead.
    EXPECT_EQ(thrown([&] { buffer->writeBuffer("x", INT_MAX, 8); }),
              "0x01000000 can't write beyond buffer (len = 2147483647, at = 8, m_capacity = 16)");
    EXPECT_EQ(thrown([&] { buffer->writeBuffer("x", 8, INT_MAX); }),
              "0x01000000 can't write beyond buffer (len = 8, at = 2147483647, m_capacity = 16)");
}

TEST(CBuffer, AppendBuffers) {
    CBufferRef buffer(new CBuffer("abc", 3, true));
    CBufferRef other(new CBuffer("defgh", 5, true));
    buffer->append(other, 2);
    EXPECT_EQ(contents(buffer), "abcde");
    // Source and destination are the same storage here, and growing may move it. The source bytes
    // must be read from where they are after the growth, or the old block kept until they are
    // copied.
    buffer->append(buffer, 5);
    EXPECT_EQ(contents(buffer), "abcdeabcde") << "appending a buffer to itself";
    EXPECT_EQ(thrown([&] { buffer->append(other, 0); }), "0x01000000 byteCountToAppend is not greater than zero (0)");
    // The count is held against the source's capacity of 5, so an append cannot read past its end.
    EXPECT_EQ(thrown([&] { buffer->append(other, 6); }),
              "0x01000000 byteCountToAppend is beyond the source buffer (6, m_capacity = 5)");
    CBufferRef none;
    EXPECT_EQ(thrown([&] { buffer->append(none, 1); }), "0x02000000 Error: buff is null!");
    EXPECT_EQ(contents(buffer), "abcdeabcde");
}

TEST(CBuffer, WrappingBufferNeverGrows) {
    char caller[3] = {'a', 'b', 'c'};
    CBufferRef wrapping(new CBuffer(caller, 3, false));
    CBufferRef other(new CBuffer("x", 1, true));
    EXPECT_EQ(thrown([&] { wrapping->resize(8); }), "0x01000000 cannot resize non-owned buffer");
    EXPECT_EQ(thrown([&] { wrapping->append(other, 1); }), "0x01000000 cannot resize non-owned buffer");
    // The file is examined before the buffer is asked to grow, so the complaint is about the path
    // and not about ownership.
    EXPECT_EQ(thrown([&] { wrapping->append(CSTR("/dev/null"), false); }),
              "0x03020300 /dev/null is not a regular file");
    EXPECT_EQ(wrapping->getBufferPtr(), caller);
    EXPECT_EQ(wrapping->getCapacity(), 3);
}

TEST(CBuffer, ResizeKeepsTheCommonPrefix) {
    CBufferRef buffer(new CBuffer("abcdef", 6, true));
    buffer->resize(3);
    EXPECT_EQ(contents(buffer), "abc");
    // Only the first 3 bytes are compared afterwards, because growing promises nothing about the
    // contents of the new ones.
    buffer->resize(5);
    EXPECT_EQ(buffer->getCapacity(), 5);
    EXPECT_EQ(std::string(buffer->getBufferPtr(), 3), "abc");
    EXPECT_EQ(thrown([&] { buffer->resize(0); }), "0x01000000 newSize is not greater than zero (0)");
    EXPECT_EQ(thrown([&] { buffer->resize(-4); }), "0x01000000 newSize is not greater than zero (-4)");
}

TEST(CBuffer, FromStrings) {
    // Buffers made from strings keep a terminating zero just past the capacity. It is not counted,
    // but it can be read, even for an empty string.
    CBufferRef empty(new CBuffer(CSTR(""), kCFStringEncodingUTF8));
    EXPECT_EQ(empty->getCapacity(), 0);
    EXPECT_EQ(empty->getBufferPtr()[0], '\0');
    CBufferRef abc(new CBuffer(CSTR("abc"), kCFStringEncodingUTF8));
    EXPECT_EQ(contents(abc), "abc");
    EXPECT_EQ(abc->getBufferPtr()[3], '\0');
    CBufferRef macRoman(new CBuffer(CSTR("caf\x8e"), kCFStringEncodingMacRoman));
    EXPECT_EQ(contents(macRoman), "caf\x8e");
    // CSTR reads the byte 8e as Mac Roman e acute, which UTF-8 writes as the two bytes c3 a9. The
    // same four characters therefore take 4 bytes in one encoding and 5 in the other.
    CBufferRef utf8(new CBuffer(CSTR("caf\x8e"), kCFStringEncodingUTF8));
    EXPECT_EQ(contents(utf8), "caf\xc3\xa9");
    // This Chinese character exists in neither Mac Roman, encoding 0, nor ASCII, encoding 0x0600 =
    // 1536, and a conversion that would lose it has to throw.
    const tessik::CStringRef han(new tessik::CString("\xe4\xb8\x80", kCFStringEncodingUTF8));
    EXPECT_EQ(thrown([&] { CBuffer(han, kCFStringEncodingMacRoman); }),
              "0x01000000 failed to convert using CFStringGetCString for destinationEncoding = 0");
    EXPECT_EQ(thrown([&] { CBuffer(han, CFStringEncoding{0x0600}); }),
              "0x01000000 failed to convert using CFStringGetCString for destinationEncoding = 1536");
}

TEST(CBuffer, LargeCopyRule) {
    const long page = getpagesize();
    // Rounds 20481 bytes up to whole pages and adds a spare one: with 4096-byte pages that is 6 +
    // 1 = 7. The spare page leaves room for the pointer shifted by one byte, and aligned_alloc
    // needs a size that is a multiple of the alignment.
    const long pages = (20481 + page - 1) / page + 1;
    void *aligned = std::aligned_alloc(page, pages * page);
    void *other = std::aligned_alloc(page, pages * page);
    auto *misaligned = static_cast<char *>(other) + 1;
    using tessik::internal::usesPageCopy;
    // A page copy needs both addresses on a page boundary and more than 20480 bytes. The cases
    // after this one break one condition at a time.
    EXPECT_TRUE(usesPageCopy(aligned, other, 20481));
    EXPECT_FALSE(usesPageCopy(aligned, other, 20480)) << "the bound is strict";
    EXPECT_FALSE(usesPageCopy(aligned, misaligned, 20481));
    EXPECT_FALSE(usesPageCopy(misaligned, other, 20481));

    // Whichever way of copying is picked, the bytes must come out the same, so the sizes lie on
    // both sides of the bound. Copy construction and resize are both tried.
    for (int size : {20480, 20481}) {
        auto *bytes = static_cast<char *>(aligned);
        for (int i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i * 7);
        }
        CBufferRef wrapping(new CBuffer(bytes, size, false));
        CBufferRef copy(new CBuffer(*wrapping));
        EXPECT_EQ(std::memcmp(copy->getBufferPtr(), bytes, size), 0) << size;
        CBufferRef grown(new CBuffer(bytes, size, true));
        grown->resize(size + 1);
        EXPECT_EQ(std::memcmp(grown->getBufferPtr(), bytes, size), 0) << size;
    }
    std::free(aligned);
    std::free(other);
}

TEST_F(CBufferFileTest, AppendsAWholeFile) {
    CBufferRef buffer(new CBuffer("abc", 3, true));
    // With true, two zero bytes follow the file's contents: 3 + 5 + 2 = 10. The expected string
    // needs its explicit length, as it would otherwise end at the first zero.
    buffer->append(CSTR(file("five", "12345").c_str()), true);
    EXPECT_EQ(contents(buffer), std::string("abc12345\0\0", 10));
    buffer->append(CSTR(file("two", "xy").c_str()), false);
    // With false nothing is added after the file, so the capacity grows only by its two bytes.
    EXPECT_EQ(buffer->getCapacity(), 12);
    EXPECT_EQ(std::string(buffer->getBufferPtr() + 10, 2), "xy");
    CBufferRef fresh(new CBuffer);
    fresh->append(CSTR(file("one", "z").c_str()), false);
    EXPECT_EQ(contents(fresh), "z");
}

TEST_F(CBufferFileTest, RefusedFilesLeaveTheBufferAsItWas) {
    CBufferRef buffer(new CBuffer("abc", 3, true));
    // Comparing the address as well shows that the storage was not even reallocated.
    const char *before = buffer->getBufferPtr();
    const std::string missing = m_folder + "/missing";
    EXPECT_EQ(thrown([&] { buffer->append(CSTR(missing.c_str()), false); }), "0x02000000 Error: fp is null!");
    EXPECT_EQ(thrown([&] { buffer->append(CSTR(m_folder.c_str()), false); }),
              "0x03020300 " + m_folder + " is not a regular file");
    const std::string fifo = m_folder + "/fifo";
    // Opening a fifo for reading normally blocks until a writer appears. If the kind of file were
    // checked only after such an open, this test would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(thrown([&] { buffer->append(CSTR(fifo.c_str()), false); }),
              "0x03020300 " + fifo + " is not a regular file")
        << "refused without waiting for a writer";
    EXPECT_EQ(buffer->getBufferPtr(), before);
    EXPECT_EQ(contents(buffer), "abc");
}

TEST_F(CBufferFileTest, FileTooLargeForAnIntCapacityIsRefused) {
    const std::string path = file("sparse", "");
    // Extending the file with truncate gives it its size without writing data. 3 << 30 is
    // 3221225472, above the int maximum of 2147483647, and the LL keeps the shift itself from
    // overflowing.
    ASSERT_EQ(truncate(path.c_str(), 3LL << 30), 0);
    CBufferRef buffer(new CBuffer("abc", 3, true));
    EXPECT_EQ(thrown([&] { buffer->append(CSTR(path.c_str()), false); }),
              "0x03020300 " + path + " is too large for a buffer (3221225472 bytes)");
    EXPECT_EQ(contents(buffer), "abc");
}

TEST_F(CBufferFileTest, ShortReadIsAFileErrorAndChangesNothing) {
    // A sysfs attribute is a regular file whose stated size (one page) is
    // more than a read returns.
    struct stat status;
    const char *candidate = "/sys/kernel/mm/transparent_hugepage/enabled";
    // Whether this attribute exists and states a size depends on the kernel, so the test is
    // skipped where it cannot show a short read.
    if (stat(candidate, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        GTEST_SKIP() << candidate << " is not a sized regular file here";
    }
    CBufferRef buffer(new CBuffer("abc", 3, true));
    const std::string message = thrown([&] { buffer->append(CSTR(candidate), false); });
    // A result of 0 from rfind with start 0 means that the message begins with this text; the rest
    // of it is left open.
    EXPECT_EQ(message.rfind("0x03020300 short read of ", 0), 0u) << message;
    EXPECT_EQ(contents(buffer), "abc");
}
