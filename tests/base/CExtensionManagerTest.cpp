/*
 * Checks how CExtensionManager turns an extension name into a live extension, and which bundles on
 * disk it turns down. A name becomes a file name and then a path under the library folder; the
 * bundle there is loaded and kept, its principal class is instantiated, and the extension is made
 * from that. A bad name or a missing or refused bundle ends in an exception, while a class that
 * cannot make an extension gives a null reference. The fixture lays out a fresh copy of the test
 * bundles with known modes, and the refusal tests alter that copy before asking for the extension.
 */
#include "tests/plugins/extensions/TestExtension.h"
#include "tests/support/AnotherUser.h"

#include "platform/objc/NSBundle.h"
#include "platform/objc/NSString.h"
#include "tessik/base/CExtensionManager.h"
#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tessik/base/ExtensionProtocol.h"
#include "tessik/base/NSExtension.h"
#include "tests/support/Exceptions.h"
#include "tests/support/TemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using tessik::testing::thrown;

using tessik::CException;
using tessik::CExtension;
using tessik::CExtensionManager;
using tessik::CSharedObjectRef;
using tessik::CSTR;
using tessik::CString;
using tessik::CStringRef;
using tessik::testing::CTestExtension;

namespace fs = std::filesystem;

namespace {

// The string must not be null, as it is dereferenced without a check.
std::string text(CFStringRef string) { return string->description(); }

// Runs call and gives back the framework exception it throws.
template <class Call> CException thrown(Call call) {
    try {
        call();
    } catch (const CException &e) {
        return e;
    }
    // Marks the test as failed without ending it, so the caller still receives a CException to
    // inspect, one made from kNoFailure.
    ADD_FAILURE() << "no exception";
    return CException(CException::kNoFailure);
}

// A fresh plug-in folder holding copies of the three test bundles, with
// modes that only the owner may write.
class CExtensionManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // emplace destroys an earlier folder object first, so SetUp can be called again in the
        // middle of a test to get a new folder.
        m_temporary.emplace();
        m_folder = m_temporary->path();
        fs::copy(TESSIK_TEST_PLUGINS "/bundles", m_folder, fs::copy_options::recursive);
        for (const auto &entry : fs::recursive_directory_iterator(m_folder)) {
            // Entries lying directly in a "Tervo" folder are the code and get 0755. Directories
            // need the execute bits to be entered, and everything else gets 0644. Setting the
            // modes here keeps the umask and the modes of the source tree out of the results.
            const bool code = entry.path().parent_path().filename() == "Tervo";
            fs::permissions(entry.path(), entry.is_directory() || code ? fs::perms(0755) : fs::perms(0644));
        }
        m_manager.setLibraryBundlesPath(CStringRef(new CString(m_folder.c_str(), kCFStringEncodingUTF8)));
    }
    fs::path bundle(const std::string &name) const { return m_folder / (name + ".bundle"); }

    std::optional<tessik::testing::TemporaryFolder> m_temporary;
    fs::path m_folder;
    CExtensionManager m_manager;
};

} // namespace

TEST_F(CExtensionManagerTest, AskingTwiceLoadsTheBundleOnceAndMakesTwoExtensions) {
    const CSharedObjectRef<CExtension> first = m_manager.newExtension(CSTR("Conforming"));
    // Once cached, the bundle is not looked for again.
    fs::remove_all(bundle("Conforming"));
    const CSharedObjectRef<CExtension> second = m_manager.newExtension(CSTR("Conforming"));

    auto *firstExtension = dynamic_cast<CTestExtension *>(first.get());
    auto *secondExtension = dynamic_cast<CTestExtension *>(second.get());
    ASSERT_NE(firstExtension, nullptr);
    ASSERT_NE(secondExtension, nullptr);
    // The cache covers the bundle only: the two requests made two extensions, each with an owner
    // of its own.
    EXPECT_NE(firstExtension, secondExtension);
    EXPECT_NE(firstExtension->owner(), secondExtension->owner());
    // Each owner is kept by its extension alone.
    EXPECT_EQ(firstExtension->owner()->retainCount(), 1);
    EXPECT_EQ(secondExtension->owner()->retainCount(), 1);
}

TEST_F(CExtensionManagerTest, AClassThatDoesNotConformGivesANullReferenceAndItsBundleStaysCached) {
    EXPECT_TRUE(m_manager.newExtension(CSTR("NotConforming")).isNull());
    // With the folder gone, an uncached bundle would make the second call throw. A null reference
    // again shows that the failed class did not cost the bundle its place in the cache.
    fs::remove_all(bundle("NotConforming"));
    EXPECT_TRUE(m_manager.newExtension(CSTR("NotConforming")).isNull());
}

TEST_F(CExtensionManagerTest, AClassThatKeepsTheBaseNewExtensionGivesANullReference) {
    // Unlike a missing bundle, this is reported by the result and not by an exception, so callers
    // must test isNull().
    EXPECT_TRUE(m_manager.newExtension(CSTR("NotOverriding")).isNull());
}

TEST_F(CExtensionManagerTest, TheStepsCanBeTakenOneByOne) {
    // loadBundle and instantiatePrincipalClass both hand over an object that the caller has to
    // release, as the release() calls below do.
    NSBundle *loaded = m_manager.loadBundle(CSTR("Conforming"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(text(loaded->bundlePath()), bundle("Conforming").string());
    NSObject *instance = m_manager.instantiatePrincipalClass(loaded);
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(dynamic_cast<NSExtension *>(instance), nullptr);
    instance->release();
    // Needs only the bundle; the instance released above plays no part in it.
    EXPECT_FALSE(m_manager.createExtension(loaded).isNull());
    loaded->release();

    NSBundle *notConforming = m_manager.loadBundle(CSTR("NotConforming"));
    ASSERT_NE(notConforming, nullptr);
    // The bundle loads even though its class does not conform. The mismatch shows at
    // instantiation, which gives null and leaves the bundle for the caller to release.
    EXPECT_EQ(m_manager.instantiatePrincipalClass(notConforming), nullptr);
    notConforming->release();
}

TEST_F(CExtensionManagerTest, AMissingBundleThrows) {
    // WithoutInfo has the folder layout of a bundle but no Info.plist, so it shows that the folder
    // alone is not enough.
    fs::create_directories(bundle("WithoutInfo") / "Contents");
    for (const char *name : {"Absent", "WithoutInfo"}) {
        const CException e = thrown([&] { m_manager.newExtension(CSTR(name)); });
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kNullPointer) << name;
        EXPECT_STREQ(e.getMessage(), "Error: bundle is null!") << name;
        // loadBundle reports the same absence as null; it is newExtension that turns it into an
        // exception.
        EXPECT_EQ(m_manager.loadBundle(CSTR(name)), nullptr);
    }
}

TEST_F(CExtensionManagerTest, NamesThatAreNoPlainFileNameAreRefused) {
    // Passed with its length of 5, this name keeps the null in the middle, where code reading it
    // as a C string would stop after "Con".
    const unsigned short withNul[] = {'C', 'o', 'n', 0, 'x'};
    const CStringRef names[] = {CSTR(""),     CSTR("."),
                                CSTR(".."),   CSTR(".hid"),
                                CSTR("a/b"),  CSTR("../tessik-extensions/Conforming"),
                                CSTR("/etc"), new CString(withNul, 5)};
    for (const CStringRef &name : names) {
        // Both entry points are tried because extensionNameToPath can be called without
        // newExtension, and a name with ".." or a slash would otherwise lead out of the library
        // folder.
        EXPECT_EQ(thrown([&] { m_manager.newExtension(name); }).getType(), CException::kParamError)
            << name->getCharPtr();
        EXPECT_EQ(thrown([&] { m_manager.extensionNameToPath(name); }).getType(), CException::kParamError);
    }
    // The refusals leave the manager usable: a plain name still loads.
    EXPECT_FALSE(m_manager.newExtension(CSTR("Conforming")).isNull());
}

TEST_F(CExtensionManagerTest, BundlesThatOthersCouldChangeAreNotLoaded) {
    struct Case {
        const char *what;
        fs::path path;
        fs::perms mode;
    };
    const fs::path code = bundle("Conforming") / "Contents" / "Tervo";
    // Each entry adds one write bit to one part of the bundle: 0775 is 0755 plus write for the
    // group, 0757 is 0755 plus write for others, and 0646 is 0644 plus write for others.
    const Case cases[] = {
        {"bundle folder writable by group", bundle("Conforming"), fs::perms(0775)},
        {"code folder writable by others", code, fs::perms(0757)},
        {"code writable by group", code / "Conforming", fs::perms(0775)},
        {"property list writable by others", bundle("Conforming") / "Contents" / "Info.plist", fs::perms(0646)},
    };
    for (const Case &c : cases) {
        const fs::perms kept = fs::status(c.path).permissions();
        fs::permissions(c.path, c.mode);
        // A new manager has no cached bundle. One that had already loaded Conforming would answer
        // from its cache without looking at the modes.
        CExtensionManager manager;
        manager.setLibraryBundlesPath(CStringRef(new CString(m_folder.c_str(), kCFStringEncodingUTF8)));
        EXPECT_STREQ(thrown([&] { manager.newExtension(CSTR("Conforming")); }).getMessage(), "Error: bundle is null!")
            << c.what;
        // Restoring the mode keeps the next case down to a single change.
        fs::permissions(c.path, kept);
    }
}

TEST_F(CExtensionManagerTest, BundlesOfAnotherUserAreNotLoaded) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a bundle to another user needs root";
    }
    // Only the bundle folder itself changes hands and its mode stays 0755, so the owner alone must
    // account for the refusal.
    ASSERT_EQ(chown(bundle("Conforming").c_str(), 65534, 65534), 0);
    EXPECT_STREQ(thrown([&] { m_manager.newExtension(CSTR("Conforming")); }).getMessage(), "Error: bundle is null!");
}

TEST_F(CExtensionManagerTest, FoldersAndLinksOthersCouldChangeAreRefusedAndTrustedOnesLoad) {
    struct Case {
        const char *what;
        // Changes the fresh plug-in folder; gives the plug-in folder to use.
        std::function<fs::path(const fs::path &folder)> change;
        bool loads;
    };
    const auto codeOf = [](const fs::path &folder) {
        return folder / "Conforming.bundle" / "Contents" / "Tervo" / "Conforming";
    };
    // A copy of the code in a folder of its own beside the plug-in folder.
    const auto copyOfCode = [&](const fs::path &folder, fs::perms mode) {
        // The suffix is added to the folder's name as text, so /tmp/a gives /tmp/a.elsewhere,
        // beside the plug-in folder and not inside it. SetUp does not replace that folder, so the
        // loop below removes it.
        const fs::path copy = folder.string() + ".elsewhere/Conforming";
        fs::create_directories(copy.parent_path());
        fs::permissions(copy.parent_path(), mode);
        fs::copy_file(codeOf(folder), copy);
        return copy;
    };
    // The whole path counts, from the folders above the plug-in folder to the place a link leads
    // to. A link at the code is followed and the folder of its target judged, 0777 refused and
    // 0755 accepted, while a link in place of the bundle folder is refused even though it leads to
    // an unchanged bundle.
    const Case cases[] = {
        {"the plug-in folder as it is", [](const fs::path &folder) { return folder; }, true},
        {"plug-in folder writable by others",
         [](const fs::path &folder) {
             fs::permissions(folder, fs::perms(0777));
             return folder;
         },
         false},
        {"plug-in folder a sticky folder of root's",
         [](const fs::path &folder) {
             // In a sticky folder others may add entries but cannot rename or remove those of
             // someone else. This is accepted only where the folder belongs to root, and since the
             // test creates the folder, that holds when the test itself runs as root.
             fs::permissions(folder, fs::perms(01777));
             return folder;
         },
         geteuid() == 0},
        {"a folder above writable by its group",
         [](const fs::path &folder) {
             // The bundle moves one level down, so the group's write bit sits on the parent of the
             // folder that the manager is given.
             fs::create_directory(folder / "inner");
             fs::rename(folder / "Conforming.bundle", folder / "inner" / "Conforming.bundle");
             fs::permissions(folder, fs::perms(0775));
             return folder / "inner";
         },
         false},
        {"bundle folder a link to a trusted bundle",
         [](const fs::path &folder) {
             fs::rename(folder / "Conforming.bundle", folder / "NotLinked.bundle");
             fs::create_directory_symlink(folder / "NotLinked.bundle", folder / "Conforming.bundle");
             return folder;
         },
         false},
        {"code a link into a folder others may write",
         [&](const fs::path &folder) {
             const fs::path copy = copyOfCode(folder, fs::perms(0777));
             fs::remove(codeOf(folder));
             fs::create_symlink(copy, codeOf(folder));
             return folder;
         },
         false},
        {"code a link to a trusted copy",
         [&](const fs::path &folder) {
             const fs::path copy = copyOfCode(folder, fs::perms(0755));
             fs::remove(codeOf(folder));
             fs::create_symlink(copy, codeOf(folder));
             return folder;
         },
         true},
    };
    for (const Case &c : cases) {
        // Each case on a fresh copy of the plug-in folder.
        TearDown();
        // An earlier case may have moved the bundle, changed modes or put a link in place of the
        // code, so the copy is rebuilt. m_folder must be read after this call, because it then
        // names the new folder.
        SetUp();
        const fs::path library = c.change(m_folder);
        CExtensionManager manager;
        manager.setLibraryBundlesPath(CStringRef(new CString(library.c_str(), kCFStringEncodingUTF8)));
        if (c.loads) {
            EXPECT_FALSE(manager.newExtension(CSTR("Conforming")).isNull()) << c.what;
        } else {
            EXPECT_STREQ(thrown([&] { manager.newExtension(CSTR("Conforming")); }).getMessage(),
                         "Error: bundle is null!")
                << c.what;
        }
        fs::remove_all(m_folder.string() + ".elsewhere");
    }
}

TEST_F(CExtensionManagerTest, AnotherUserSwappingBundlesNeverGetsTheirCodeRun) {
    // Plug-in folders of the other user's, each holding the trusted bundle and
    // a bundle of theirs, which they exchange in a loop. Loaded code stays
    // known to the loader by its path, so each folder gives the race one
    // first load.
    constexpr int kFolders = 64;
    std::vector<fs::path> folders;
    std::ofstream script(m_folder / "swap.py");
    // The paths are written as Python byte strings, the form ctypes passes to a C function as char
    // pointers.
    script << "import ctypes, time\nlibc = ctypes.CDLL(None)\npairs = [\n";
    for (int i = 0; i < kFolders; ++i) {
        const fs::path folder = m_folder / ("library" + std::to_string(i));
        const fs::path theirs = folder / "Theirs.bundle";
        fs::create_directories(theirs / "Contents" / "Tervo");
        fs::copy(bundle("Conforming"), folder / "Conforming.bundle", fs::copy_options::recursive);
        // Their bundle gets the same property list and its code is stored under the name
        // Conforming, so after an exchange the folder still looks like the one asked for.
        fs::copy_file(bundle("Conforming") / "Contents" / "Info.plist", theirs / "Contents" / "Info.plist");
        fs::copy_file(bundle("Intruder") / "Contents" / "Tervo" / "Intruder",
                      theirs / "Contents" / "Tervo" / "Conforming");
        script << "    (b'" << (folder / "Conforming.bundle").string() << "', b'" << theirs.string() << "'),\n";
        folders.push_back(folder);
    }
    // The script marks its start in a folder of its own.
    const fs::path started = folders.front() / "started";
    // The mark is written before the three-second clock starts, so the 2.5 seconds of attempts,
    // begun once the mark is seen, fit inside the script's run. The exchange swaps both names in
    // one step, so neither is missing in between.
    script << "]\nopen('" << started.string() << "', 'w').close()\nend = time.time() + 3\nwhile time.time() < end:\n"
           << "    for ours, theirs in pairs:\n        libc.renameat2(-100, ours, -100, theirs, 2)\n";
    script.close();
    // Only the owner may write in the top folder, so the other user can read the script but not
    // change it.
    fs::permissions(m_folder, fs::perms(0755));
    if (geteuid() == 0) {
        for (const fs::path &folder : folders) {
            // The first chown is not recursive: the folder goes to the other user, who can then
            // exchange names and write the mark, while Conforming.bundle inside keeps its owner.
            // The second gives Theirs.bundle away with its contents.
            const std::string command =
                "chown 65534 " + folder.string() + " && chown -R 65534:65534 " + (folder / "Theirs.bundle").string();
            ASSERT_EQ(std::system(command.c_str()), 0);
        }
    }
    // A value left over from the environment would end the attempts at once and fail the test.
    unsetenv("TESSIK_INTRUDER_RAN");
    std::string unavailable;
    // Runs in its own thread so that the attempts overlap with the script. The thread writes to
    // unavailable, so that string may be read only after join().
    std::thread attacker([&] {
        unavailable = tessik::testing::runAsAnotherUser("/usr/bin/python3 " + (m_folder / "swap.py").string());
    });
    auto start = std::chrono::steady_clock::now();
    // Gives up after five seconds, so a script that could not start does not hang the test.
    while (!fs::exists(started) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    start = std::chrono::steady_clock::now();
    int loads = 0;
    // Attempt n uses folder n % 64, so attempt 64 returns to folder 0. The loop also ends once the
    // variable is set, as a single run of the other code settles the result.
    for (int attempt = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500) &&
                          getenv("TESSIK_INTRUDER_RAN") == nullptr;
         ++attempt) {
        // With no cached bundle in a new manager, every attempt looks at the disk again.
        CExtensionManager manager;
        manager.setLibraryBundlesPath(CSTR(folders[size_t(attempt % kFolders)].c_str()));
        try {
            manager.newExtension(CSTR("Conforming"));
            // A refusal throws before this line, so loads counts the calls that returned.
            ++loads;
        } catch (const CException &) {
        }
    }
    attacker.join();
    // The text tells why the script could not run as another user; without the exchanges the
    // checks below would prove nothing.
    if (!unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    EXPECT_EQ(getenv("TESSIK_INTRUDER_RAN"), nullptr) << "the other user's code ran in this process";
    EXPECT_EQ(loads, 0) << "a plug-in folder of another user's is refused";
}

TEST_F(CExtensionManagerTest, PathsAreTheFolderJoinedWithTheNameAndItsSuffix) {
    const CExtensionManager defaults;
    EXPECT_EQ(text(defaults.getLibraryBundlesPath()), "/Library/Application Support/Brask");
    // This is the folder that holds the bundle, not the path of the bundle itself.
    EXPECT_EQ(text(defaults.getBundleDirectory(CSTR("Name"))), "/Library/Application Support/Brask");
    EXPECT_STREQ(defaults.extensionNameToFileName(CSTR("Name"))->getCharPtr(), "Name.bundle");
    EXPECT_STREQ(defaults.extensionNameToPath(CSTR("Name"))->getCharPtr(),
                 "/Library/Application Support/Brask/Name.bundle");

    CExtensionManager slashed;
    // The trailing slash must not be doubled: folder and file name are joined by exactly one.
    slashed.setLibraryBundlesPath(CSTR("/opt/plug-ins/"));
    EXPECT_STREQ(slashed.extensionNameToPath(CSTR("Name"))->getCharPtr(), "/opt/plug-ins/Name.bundle");

    char executable[PATH_MAX];
    // On Linux this link leads to the running program, so the expected path follows from where the
    // test was built. A program at /opt/t/tests gives /opt/t/Contents/PlugIns.
    ASSERT_NE(realpath("/proc/self/exe", executable), nullptr);
    EXPECT_EQ(text(defaults.getApplicationPluginsPath()),
              fs::path(executable).parent_path().string() + "/Contents/PlugIns");
}

TEST_F(CExtensionManagerTest, NullArgumentsThrowNamingThem) {
    // The message names the null parameter, which is what tells these errors apart. The text for a
    // null bundle is the same one that newExtension gives when a bundle is missing.
    EXPECT_STREQ(thrown([&] { m_manager.newExtension(CStringRef()); }).getMessage(), "Error: name is null!");
    EXPECT_STREQ(thrown([&] { m_manager.setLibraryBundlesPath(CStringRef()); }).getMessage(), "Error: path is null!");
    EXPECT_STREQ(thrown([&] { m_manager.instantiatePrincipalClass(nullptr); }).getMessage(), "Error: bundle is null!");
}
