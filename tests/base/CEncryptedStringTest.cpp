/*
 * Checks the string hashing used for stored passwords: its fixed format, its independence from the
 * source encoding, its refusals and its use from several threads. The salt is constant, so equal
 * text gives equal hashes and results can be compared directly.
 */
#include "tessik/base/CEncryptedString.h"

#include "tessik/base/CNumberClasses.h"
#include "tessik/base/CSTR.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using tessik::CEncryptedString;
using tessik::CException;
using tessik::CString;
using tessik::CStringRef;

namespace {

std::string hash(const CStringRef &text) { return CEncryptedString::encryptString(text, true); }

CStringRef utf8(const char *text) { return CStringRef(new CString(text, kCFStringEncodingUTF8)); }

} // namespace

TEST(CEncryptedString, WithoutEncryptingGivesTheStringsOwnText) {
    CStringRef text = tessik::CSTR("plain");
    EXPECT_EQ(CEncryptedString::encryptString(text, false), text->getCharPtr());
}

TEST(CEncryptedString, HashesWithTheFixedExtendedDESSalt) {
    const std::string first = hash(tessik::CSTR("secret"));
    // In the extended DES form an underscore, four characters of iteration count and four of salt
    // come before eleven of hash: 1 + 4 + 4 + 11 = 20.
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first.substr(0, 9), "_J9..Tssk");
    EXPECT_EQ(hash(tessik::CSTR("secret")), first);
    EXPECT_NE(hash(tessik::CSTR("secreT")), first);
    EXPECT_EQ(hash(tessik::CSTR("")).size(), 20u);

    // Non-ASCII text is hashed in UTF-8, whatever encoding it was read from.
    CStringRef fromMacRoman(new CString("caf\x8e", kCFStringEncodingMacRoman));
    EXPECT_EQ(hash(fromMacRoman), hash(utf8("caf\xc3\xa9")));

    // Wrapping a finished hash keeps its text and does not hash it again.
    CEncryptedString stored(first.c_str(), kCFStringEncodingUTF8);
    EXPECT_STREQ(stored.getCharPtr(), first.c_str());
}

TEST(CEncryptedString, RefusesANullReferenceAndAValueThatIsNoString) {
    const struct {
        CStringRef reference;
        const char *message;
    } cases[] = {
        {CStringRef(), "Error: inStr is null!"},
        {CStringRef(tessik::CDataValueRef(new tessik::CInt(7))), "Error: this is null!"},
    };
    // The null reference and the number fail at different points, as the messages show, and they
    // do so with or without encrypting.
    for (const auto &c : cases) {
        for (bool encrypt : {false, true}) {
            try {
                CEncryptedString::encryptString(c.reference, encrypt);
                ADD_FAILURE() << "no exception";
            } catch (const CException &e) {
                EXPECT_STREQ(e.getMessage(), c.message);
                EXPECT_EQ(e.getType(), CException::kNullPointerError);
            }
        }
    }
}

TEST(CEncryptedStringConcurrency, EachThreadKeepsItsOwnResult) {
    const std::string expected = hash(tessik::CSTR("password"));
    std::vector<std::thread> threads;
    std::vector<int> matches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing it. Each thread adds
        // only to its own element, so the counts need no lock.
        threads.emplace_back([&, t] {
            CStringRef text = tessik::CSTR("password");
            for (int i = 0; i < 20; ++i) {
                // The classic crypt call returns storage shared by all threads; with such a result
                // another thread could overwrite the text before it is copied, and the count would
                // fall short of 20.
                matches[t] += hash(text) == expected;
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matches, std::vector<int>(4, 20));
}
