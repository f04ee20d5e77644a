/*
 * Writes a preferences file into a private configuration folder and reads it back through an
 * ICInstance. Values come out as a length byte followed by UTF-8 bytes, cut to the caller's area,
 * and failures are turned into "status N" text so that one comparison covers both outcomes.
 */
#include "platform/toolbox/InternetConfig.h"

#include "tests/support/ConfigFolderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

class InternetConfigTest : public tessik::testing::ConfigFolderTest {
  protected:
    // The bytes ICGetPref hands out for key into an area of that size, or
    // the status when it fails.
    static std::string preference(ICInstance instance, const std::string &key, long area) {
        // The key goes in as a length byte and its characters, so it can't exceed 255 bytes.
        std::string name(1, char(key.size()));
        name += key;
        std::string bytes(size_t(area), '\0');
        // Carries the area's size in and the number of bytes used out.
        long size = area;
        // Starts at -1 so that the 0 checked below must have been written by the call.
        ICAttr attributes = -1;
        const OSStatus status =
            ICGetPref(instance, reinterpret_cast<const unsigned char *>(name.data()), &attributes, bytes.data(), &size);
        if (status != noErr) {
            return "status " + std::to_string(status);
        }
        EXPECT_EQ(attributes, 0);
        return bytes.substr(0, size_t(size));
    }
};

TEST_F(InternetConfigTest, HandsOutLengthPrefixedStringsCutToTheArea) {
    const std::string longest(300, 'h');
    file("tessik/InternetPreferences.plist", "<plist><dict><key>SMTPHost</key><string>mail.example.org</string>"
                                             "<key>Email</key><string>caf\xc3\xa9@example.org</string>"
                                             "<key>Port</key><integer>25</integer>"
                                             "<key>Long</key><string>" +
                                                 longest + "</string></dict></plist>");
    ICInstance instance = nullptr;
    ASSERT_EQ(ICStart(&instance, 0x77627274), noErr);
    EXPECT_EQ(preference(instance, "SMTPHost", 255), "\x10mail.example.org");
    // The length counts bytes: the accented letter takes two, giving 17. The literal is split
    // because the "c" would otherwise be read as part of the hex escape.
    EXPECT_EQ(preference(instance, "Email", 255), "\x11"
                                                  "caf\xc3\xa9@example.org");
    // An area of 5 holds the length byte and four characters, and the length is lowered to match.
    EXPECT_EQ(preference(instance, "SMTPHost", 5), "\x04mail");
    // The area would hold all 300 characters, but a length byte can't go past 255.
    EXPECT_EQ(preference(instance, "Long", 400), "\xff" + longest.substr(0, 255));
    // An integer value, like a key in the wrong case, counts as not found.
    EXPECT_EQ(preference(instance, "Port", 255), "status -666");
    EXPECT_EQ(preference(instance, "smtphost", 255), "status -666");
    // An area of 0 has no room even for the length byte.
    EXPECT_EQ(preference(instance, "SMTPHost", 0), "status -50");
    EXPECT_EQ(ICStop(instance), noErr);
    EXPECT_EQ(ICStart(nullptr, 0), icParamErr);
}

TEST_F(InternetConfigTest, AMissingOrMalformedFileHoldsNothing) {
    // The null pass must come first, since the file written by the second pass stays in the
    // folder.
    for (const char *contents : {static_cast<const char *>(nullptr), "<plist><dict><key>SMTPHost</key>"}) {
        if (contents != nullptr) {
            file("tessik/InternetPreferences.plist", contents);
        }
        ICInstance instance = nullptr;
        ASSERT_EQ(ICStart(&instance, 0), noErr);
        EXPECT_EQ(preference(instance, "SMTPHost", 255), "status -666");
        ICStop(instance);
    }
}

} // namespace
