// Record bytes are outside input: damaged ones resolve to nothing, and no
// byte beyond them is read (each case sits in a block of exactly its size,
// so that AddressSanitizer sees a read past it).
#include "tessik/io/CFile.h"

#include "tessik/base/ExceptionKinds.h"
#include "tests/io/support/CFileTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using tessik::CBuffer;
using tessik::CBufferRef;
using tessik::CFile;

namespace {

// Offsets in the records the platform makes (platform/toolbox/Aliases.h).
constexpr size_t kLengthAt = 4;
constexpr size_t kVersionAt = 6;
constexpr size_t kPathLengthAt = 52;
constexpr size_t kPathAt = 54;

class CFileAliasRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = m_folder.file("clip.mov");
        std::ofstream(path) << "contents";
        const tessik::CSharedObjectRef<CFile> file(new CFile(cfile_test::utf8(cfile_test::urlTextOf(path))));
        const CBufferRef record = file->createRemoteData();
        m_record.assign(record->getBufferPtr(), record->getBufferPtr() + record->getCapacity());
        ASSERT_GT(m_record.size(), kPathAt);
    }

    // Whether the bytes resolve, with and without the check (which must agree).
    static bool resolves(const std::vector<char> &bytes) {
        const CBufferRef buffer(new CBuffer(bytes.data(), int(bytes.size()), true));
        const tessik::CSharedObjectRef<CFile> checked(new CFile(buffer));
        const tessik::CSharedObjectRef<CFile> unchecked(new CFile(buffer));
        const bool withCheck = checked->makeLocalURL(false);
        EXPECT_EQ(unchecked->makeLocalURL(true), withCheck);
        EXPECT_EQ(checked->getFileURL().isNull(), !withCheck);
        return withCheck;
    }

    static void put16(std::vector<char> &bytes, size_t at, unsigned value) {
        bytes[at] = char(value >> 8);
        bytes[at + 1] = char(value);
    }

    std::vector<char> withLength(unsigned length) const {
        std::vector<char> bytes = m_record;
        put16(bytes, kLengthAt, length);
        return bytes;
    }

    tessik::testing::TemporaryFolder m_folder{cfile_test::programFolder()};
    std::vector<char> m_record;
};

TEST_F(CFileAliasRecord, AWholeRecordResolvesAndBytesAfterItAreNotRead) {
    EXPECT_TRUE(resolves(m_record));
    std::vector<char> trailing = m_record;
    trailing.insert(trailing.end(), {'x', 'y', 'z'});
    EXPECT_TRUE(resolves(trailing));
}

TEST_F(CFileAliasRecord, EveryShortenedRecordIsRefused) {
    for (size_t size = 1; size < m_record.size(); ++size) {
        EXPECT_FALSE(resolves(std::vector<char>(m_record.begin(), m_record.begin() + long(size)))) << size;
    }
    // A buffer without storage holds no record at all.
    const tessik::CSharedObjectRef<CFile> empty(new CFile(CBufferRef(new CBuffer())));
    tessik::testing::expectException([&] { empty->makeLocalURL(false); }, tessik::kinds::kNullPointer, 0,
                                     "Error: m_data is null!");
}

TEST_F(CFileAliasRecord, ALengthFieldOutsideTheBytesOrBelowTheFixedPartIsRefused) {
    const unsigned size = unsigned(m_record.size());
    for (const unsigned length : {0u, 5u, 6u, unsigned(kPathAt) - 1, unsigned(kPathAt), size - 1, size + 1, 0xffffu}) {
        EXPECT_FALSE(resolves(withLength(length))) << length;
    }
    // One byte more, counted by the length but by no field.
    std::vector<char> longer = withLength(size + 1);
    longer.push_back('/');
    EXPECT_FALSE(resolves(longer));
}

TEST_F(CFileAliasRecord, FieldsThatRunPastTheLengthOrAreNotOursAreRefused) {
    const unsigned pathLength = unsigned(m_record.size() - kPathAt);
    for (const unsigned length : {pathLength + 1, pathLength - 1, 0u, 0xffffu}) {
        std::vector<char> bytes = m_record;
        put16(bytes, kPathLengthAt, length);
        EXPECT_FALSE(resolves(bytes)) << length;
    }
    std::vector<char> version = m_record;
    put16(version, kVersionAt, 2);
    EXPECT_FALSE(resolves(version));
    std::vector<char> relative = m_record;
    relative[kPathAt] = 'x';
    EXPECT_FALSE(resolves(relative));
    std::vector<char> cut = m_record;
    cut[kPathAt + 1] = '\0';
    EXPECT_FALSE(resolves(cut));
}

} // namespace
