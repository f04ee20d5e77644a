/*
 * Stores, reads and removes passwords through PasswordUtilities and checks the results in a
 * private keyring, partly through libsecret directly. The fixture opens the secret service before
 * each test and uses the test's name as the service attribute, which keeps the items of different
 * tests apart. Its helpers build items, count them and lock a collection, so a test can prepare a
 * state first, call the function and then look at what is left.
 */
#include "tessik/scripting/PasswordUtilities.h"

#include "tessik/base/CEncryptedString.h"
#include "tessik/base/CSTR.h"
#include "tests/support/CapturedOutput.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <string>

using tessik::CStringRef;
using tessik::PasswordUtilities;

namespace {

// The schema is static because callers keep using the pointer after the return. Entries that are
// not filled in stay zero, and libsecret ends its attribute list at the first entry without a
// name.
const SecretSchema *testSchema() {
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "org.tessik.GenericPassword";
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

CStringRef utf8(const char *text) { return new tessik::CString(text, kCFStringEncodingUTF8); }

// Shows a null string as "(null)", so that a missing password differs from an empty one in
// comparisons and failure messages.
std::string text(const CStringRef &string) { return string.isNull() ? "(null)" : string->getUTF8Ptr(); }

// The tests reach the private keyring of tests/scripting/with-keyring.sh
// through libsecret, to make what the functions cannot: items in the
// second collection, locked items, secrets that are not UTF-8.
class PasswordUtilitiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp and the test body is not run, but TearDown still is, which is
        // why that checks m_service for null.
        if (const char *why = std::getenv("TESSIK_KEYRING_UNAVAILABLE")) {
            GTEST_SKIP() << "no keyring for this test: " << why;
        }
        if (std::getenv("TESSIK_KEYRING_SESSION") == nullptr) {
            GTEST_SKIP() << "runs only inside tests/scripting/with-keyring.sh (ctest does that), never against the "
                            "user's own keyring";
        }
        // The collections are loaded here because secret_service_get_collections() returns a list
        // only once that has been done.
        m_service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
        ASSERT_NE(m_service, nullptr);
        m_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        if (m_service != nullptr) {
            g_object_unref(m_service);
        }
    }

    GHashTable *attributes(const std::string &account) {
        GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char *>("service"), m_name.data());
        // The table copies neither keys nor values and points into m_name and m_account. The
        // account is therefore kept in a member, and a table is valid only until the next call of
        // attributes() changes it.
        m_account = account;
        g_hash_table_insert(table, const_cast<char *>("account"), m_account.data());
        return table;
    }
    // The collection whose object path ends in name ("login", "session").
    SecretCollection *collection(const char *name) {
        GList *all = secret_service_get_collections(m_service);
        SecretCollection *found = nullptr;
        for (GList *entry = all; entry != nullptr; entry = entry->next) {
            const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(entry->data));
            // The length is compared first since the unsigned subtraction would wrap around for a
            // shorter path. For "/org/freedesktop/secrets/collection/login" and "login" it gives
            // 41 - 5 = 36, where the last part begins.
            if (path.size() >= std::strlen(name) &&
                path.compare(path.size() - std::strlen(name), std::string::npos, name) == 0) {
                // Takes a reference of its own, because freeing the list drops those the list
                // holds. The caller must unref the result, which is null when no path matches.
                found = SECRET_COLLECTION(g_object_ref(entry->data));
            }
        }
        g_list_free_full(all, g_object_unref);
        return found;
    }
    void addItem(const char *collectionName, const std::string &account, const std::string &secret) {
        SecretCollection *target = collection(collectionName);
        ASSERT_NE(target, nullptr) << collectionName;
        GHashTable *table = attributes(account);
        // The length is passed explicitly, so the bytes are stored as they are, whether or not
        // they form valid text.
        SecretValue *value = secret_value_new(secret.data(), gssize(secret.size()), "text/plain");
        GError *error = nullptr;
        // SECRET_ITEM_CREATE_NONE adds the item without replacing one that has the same
        // attributes.
        SecretItem *item = secret_item_create_sync(target, testSchema(), table, "test", value, SECRET_ITEM_CREATE_NONE,
                                                   nullptr, &error);
        EXPECT_NE(item, nullptr) << (error != nullptr ? error->message : "");
        if (item != nullptr) {
            g_object_unref(item);
        }
        g_clear_error(&error);
        secret_value_unref(value);
        g_hash_table_unref(table);
        g_object_unref(target);
    }
    int countItems(const std::string &account) {
        GHashTable *table = attributes(account);
        // SECRET_SEARCH_ALL asks for all matches instead of just one. Without the unlock flag
        // locked items are still counted and stay locked.
        GList *items = secret_service_search_sync(m_service, testSchema(), table, SECRET_SEARCH_ALL, nullptr, nullptr);
        const int count = int(g_list_length(items));
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(table);
        return count;
    }
    void lock(const char *collectionName) {
        SecretCollection *target = collection(collectionName);
        // A list of one element on the stack suffices for the call and must not be freed; the
        // result is the number of objects that were locked.
        GList objects{target, nullptr, nullptr};
        EXPECT_EQ(secret_service_lock_sync(m_service, &objects, nullptr, nullptr, nullptr), 1);
        g_object_unref(target);
    }
    static Boolean interactionAllowed() {
        // 2 is neither true nor false, so the value shows whether the call has stored an answer.
        Boolean allowed = 2;
        EXPECT_EQ(SecKeychainGetUserInteractionAllowed(&allowed), noErr);
        return allowed;
    }

    SecretService *m_service = nullptr;
    std::string m_name;
    std::string m_account;
};

} // namespace

TEST_F(PasswordUtilitiesTest, RemembersOneItemPerServiceAndAccountAndReplacesItsSecret) {
    const CStringRef service = utf8(m_name.c_str());
    PasswordUtilities::rememberPassword(service, utf8("me"), utf8("first"), false);
    // The second password has the two-byte é and the three-byte € in it, so the round trip also
    // covers characters outside ASCII.
    PasswordUtilities::rememberPassword(service, utf8("me"), utf8("zweites Kennwort \xC3\xA9\xE2\x82\xAC"), false);
    EXPECT_EQ(countItems("me"), 1);
    EXPECT_EQ(text(PasswordUtilities::getPassword(service, utf8("me"), false)),
              "zweites Kennwort \xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(text(PasswordUtilities::getPassword(service, utf8("Me"), false)), "(null)") << "matched exactly";
    EXPECT_EQ(text(PasswordUtilities::getPassword(utf8("other"), utf8("me"), false)), "(null)");

    PasswordUtilities::removePassword(service, utf8("me"), false);
    EXPECT_EQ(countItems("me"), 0);
    EXPECT_EQ(text(PasswordUtilities::getPassword(service, utf8("me"), false)), "(null)");
}

TEST_F(PasswordUtilitiesTest, GivesTheComparisonHashAndNothingForAMissingItem) {
    const CStringRef service = utf8(m_name.c_str());
    EXPECT_TRUE(PasswordUtilities::getEncryptedPassword(service, utf8("me"), false).isNull());
    PasswordUtilities::rememberPassword(service, utf8("me"), utf8("secret"), true);
    const CStringRef hash = PasswordUtilities::getEncryptedPassword(service, utf8("me"), true);
    ASSERT_FALSE(hash.isNull());
    // Comparing the text alone would not show that the result is a CEncryptedString object, which
    // the cast does.
    EXPECT_NE(dynamic_cast<tessik::CEncryptedString *>(hash.get()), nullptr);
    EXPECT_EQ(text(hash), tessik::CEncryptedString::encryptString(utf8("secret"), true));
}

TEST_F(PasswordUtilitiesTest, NullArgumentsDoNothingAndTheInteractionSettingComesBack) {
    const CStringRef service = utf8(m_name.c_str());
    PasswordUtilities::rememberPassword(service, utf8("me"), nullptr, true);
    PasswordUtilities::rememberPassword(nullptr, utf8("me"), utf8("x"), true);
    // Neither call may store anything: the first lacks a password, the second a service.
    EXPECT_EQ(countItems("me"), 0);
    EXPECT_TRUE(PasswordUtilities::getPassword(service, nullptr, true).isNull());
    PasswordUtilities::removePassword(nullptr, utf8("me"), true);

    for (const Boolean before : {Boolean(false), Boolean(true)}) {
        SecKeychainSetUserInteractionAllowed(before);
        // Passing the opposite of the current setting forces the functions to switch it. With
        // before false they run with interaction allowed, and the setting must be false again at
        // the end.
        PasswordUtilities::rememberPassword(service, utf8("me"), utf8("x"), !before);
        PasswordUtilities::getPassword(service, utf8("me"), !before);
        PasswordUtilities::removePassword(service, utf8("me"), !before);
        EXPECT_EQ(interactionAllowed(), before);
    }
}

TEST_F(PasswordUtilitiesTest, SecretsThatAreNotUTF8ReadAsNothing) {
    // The bytes FF and FE occur nowhere in valid UTF-8, so this secret cannot be turned into a
    // string. Both ways of reading must then answer null, as for a missing item.
    addItem("login", "me", "\xFF\xFE not text");
    const CStringRef service = utf8(m_name.c_str());
    EXPECT_TRUE(PasswordUtilities::getPassword(service, utf8("me"), false).isNull());
    EXPECT_TRUE(PasswordUtilities::getEncryptedPassword(service, utf8("me"), false).isNull());
}

TEST_F(PasswordUtilitiesTest, TheFirstItemTheSearchYieldsIsReadAndRemoved) {
    addItem("login", "me", "in login");
    addItem("session", "me", "in session");
    const CStringRef service = utf8(m_name.c_str());
    const std::string first = text(PasswordUtilities::getPassword(service, utf8("me"), false));
    // The order in which the two collections are searched is not fixed, so either secret is
    // accepted. Whichever was read must be the one removed, which leaves the other to be found at
    // the end.
    ASSERT_TRUE(first == "in login" || first == "in session") << first;
    PasswordUtilities::removePassword(service, utf8("me"), false);
    EXPECT_EQ(countItems("me"), 1);
    EXPECT_EQ(text(PasswordUtilities::getPassword(service, utf8("me"), false)),
              first == "in login" ? "in session" : "in login");
}

// With interaction refused nothing unlocks: the locked item is neither read
// nor replaced, the old one stays, and the failure names its status only.
TEST_F(PasswordUtilitiesTest, ALockedItemIsLeftAloneWithoutInteraction) {
    addItem("login", "me", "old password");
    lock("login"); // the session collection does not lock its items

    const CStringRef service = utf8(m_name.c_str());
    EXPECT_TRUE(PasswordUtilities::getPassword(service, utf8("me"), false).isNull());
    // Capturing has to begin before the call whose message is examined.
    tessik::testing::CapturedOutput captured;
    PasswordUtilities::rememberPassword(service, utf8("me"), utf8("new password"), false);
    const std::string errors = captured.standardError();
    EXPECT_NE(errors.find("rememberPassword: keychain status -25308"), std::string::npos) << errors;
    // Looks for either password at the end of a line. The function's own name in the message does
    // not match, as its "Password" has a capital letter.
    EXPECT_EQ(errors.find("password\n"), std::string::npos);
    EXPECT_EQ(errors.find("new password"), std::string::npos);
    // The search also finds locked items, so 1 means that the old item is still there and no new
    // one was put into another collection.
    EXPECT_EQ(countItems("me"), 1) << "nothing was added beside it";
}
