/*
 * Checks where the SMTP client finds its server and address when the caller names none: the
 * Transcoder preferences first, then the internet preferences. The fixture makes the current user
 * the console user, and the tests write property lists for that user and read the result back as
 * one string. The last test sends a message through a scripted server to show that Send uses the
 * host found this way.
 */
#include "tessik/networking/smtp/SMTPClient.h"

#include "platform/internal/UserAccounts.h"
#include "platform/sysconfig/internal/ConsoleUserOverride.h"
#include "tessik/base/CSTR.h"
#include "tessik/networking/smtp/Mail.h"
#include "tests/networking/smtp/ScriptedSMTPServer.h"
#include "tests/support/ConfigFolderTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using tessik::CStringRef;
using tessik::SMTPClient;

// The console user is this process's user, whose configuration folder is a
// fresh temporary folder.
class SMTPSettingsTest : public tessik::testing::ConfigFolderTest {
  protected:
    // The base set-up runs first and TearDown undoes the two steps in reverse. The override is
    // process-wide, so leaving it set would carry over into later tests.
    void SetUp() override {
        ConfigFolderTest::SetUp();
        platform::sysconfig::overrideConsoleUser(platform::accountWithID(geteuid())->name);
    }
    void TearDown() override {
        platform::sysconfig::overrideConsoleUser(std::nullopt);
        ConfigFolderTest::TearDown();
    }

    void preferences(const std::string &entries) {
        file("tessik/Preferences/org.tessik.Transcoder.plist", "<plist><dict>" + entries + "</dict></plist>");
    }
    void internetPreferences(const std::string &entries) {
        file("tessik/InternetPreferences.plist", "<plist><dict>" + entries + "</dict></plist>");
    }

    // "server|address", "(null)" for an output left null.
    static std::string settings() {
        // Both start as "old", so "(null)" in the result proves that the call cleared the output
        // instead of leaving it untouched.
        CStringRef server(tessik::CSTR("old"));
        CStringRef address(tessik::CSTR("old"));
        SMTPClient::getInternetSettings(server, address);
        auto text = [](const CStringRef &s) { return s.get() == nullptr ? std::string("(null)") : s->getCharPtr(); };
        return text(server) + "|" + text(address);
    }
};

TEST_F(SMTPSettingsTest, ThePreferencesComeFirstAndAreNeverMixed) {
    internetPreferences("<key>SMTPHost</key><string>ic.example.org</string>"
                        "<key>Email</key><string>ic@example.org</string>");
    EXPECT_EQ(settings(), "ic.example.org|ic@example.org");
    preferences("<key>OutgoingMailServer</key><string>mail.example.org</string>");
    EXPECT_EQ(settings(), "mail.example.org|(null)");
    preferences("<key>OutgoingMailServer</key><string>mail.example.org</string>"
                "<key>SendEmailTo</key><string>ops@example.org</string>");
    EXPECT_EQ(settings(), "mail.example.org|ops@example.org");
    // Values of the wrong type count as missing, so the lookup falls through to the internet
    // preferences.
    preferences("<key>SendEmailTo</key><integer>7</integer><key>OutgoingMailServer</key><true/>");
    EXPECT_EQ(settings(), "ic.example.org|ic@example.org");
    // A host of 300 characters comes back cut to its first 254.
    internetPreferences("<key>SMTPHost</key><string>" + std::string(300, 'h') + "</string>");
    EXPECT_EQ(settings(), std::string(254, 'h') + "|(null)");
}

TEST_F(SMTPSettingsTest, NoConsoleUserGivesNothing) {
    preferences("<key>OutgoingMailServer</key><string>mail.example.org</string>");
    platform::sysconfig::overrideConsoleUser("");
    // The preferences do name a server, so both nulls come from the override.
    EXPECT_EQ(settings(), "(null)|(null)");
}

TEST_F(SMTPSettingsTest, AClientWithoutAHostUsesTheServerFound) {
    // The first reply is the greeting and each later one answers a command. After "354" the server
    // reads up to the lone dot, so "250 queued" answers the message itself.
    smtptest::ScriptedSMTPServer server(
        {{"220\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", "250 queued\r\n", "221\r\n"}});
    preferences("<key>OutgoingMailServer</key><string>127.0.0.1</string>");
    tessik::CSharedObjectRef<tessik::Mail> mail(new tessik::Mail);
    mail->setTo(tessik::CSTR("ops"));
    mail->setBody(tessik::CSTR("hello"));
    SMTPClient client(server.port());
    EXPECT_EQ(client.Send(*mail), 0);
    // finish joins the server's thread, so the transcript is complete before it is searched.
    EXPECT_NE(server.finish()[0].find("RCPT TO:<ops>\r\n"), std::string::npos);
}

} // namespace
