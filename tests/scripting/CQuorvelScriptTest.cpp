/*
 * Runs small /bin/sh scripts through CQuorvelScript and judges them by the files they leave
 * behind. The scripts come as plain text or as compiled containers that also hold a state, which
 * the script reaches through the file named in TESSIK_SCRIPT_STATE. Scripts built by source() log
 * their arguments and add a "+" to that state, so a test can see both what was passed in and
 * whether the changed state was written back.
 */
#include "tessik/scripting/CQuorvelScript.h"

#include "tessik/base/CSTR.h"
#include "tessik/base/ExceptionKinds.h"
#include "tests/scripting/support/ScriptFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace script_test;
using tessik::CException;
using tessik::CQuorvelScript;
using tessik::CScript;

namespace {

class CQuorvelScriptTest : public tessik::testing::TemporaryFolderTest {
  protected:
    // A /bin/sh script that appends its file and arguments, one line, to "args" and a
    // "+" to its state; further lines are appended to its body.
    std::string source(const std::string &more = "") const {
        return "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" >> '" + m_folder + "/args'\necho >> '" + m_folder +
               "/args'\nprintf + >> \"$TESSIK_SCRIPT_STATE\"\n" + more;
    }
    CURLRef url(const std::string &path) const { return new CURL(tessik::CSTR(path.c_str()), false); }
    tessik::CSharedObjectRef<CScript> load(const std::string &path) const { return CScript::NewFromURL(url(path)); }
    std::string arguments() const { return readFile(m_folder + "/args"); }
};

// Turns a thrown CException into its error number and checks its kind on the way; 0 means that the
// call did not throw.
int errorOf(const std::function<void()> &call, std::string *message = nullptr) {
    try {
        call();
    } catch (const CException &e) {
        EXPECT_EQ(e.getKind().word(), tessik::kinds::kParam);
        if (message != nullptr) {
            *message = e.getMessage();
        }
        return e.getError();
    }
    return 0;
}

} // namespace

TEST_F(CQuorvelScriptTest, RunsTheMainBodyOrOpensADocumentAndNeverWritesTextBack) {
    // The three bytes in front are the UTF-8 byte order mark. The interpreter line must be
    // recognised behind it, and the mark must still be in the file afterwards.
    const std::string path = file("script", "\xEF\xBB\xBF" + source());
    const std::string document = file("document with space", "");
    auto script = load(path);
    ASSERT_FALSE(script.isNull());
    script->Run(nullptr);
    script->Run(url(document));
    const std::string lines = arguments();
    // The newline directly after "/script|" matches the run without arguments and not the one that
    // was given a document.
    EXPECT_NE(lines.find("/script|\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("/script|" + document + "|\n"), std::string::npos) << lines;
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF" + source()) << "a text script is never written back";
}

TEST_F(CQuorvelScriptTest, UTF16SourceCompilesAndTheInterpreterTakesItsArgument) {
    const std::string text = "#!/bin/sh -e\nfalse\necho reached >> '" + m_folder + "/args'\n";
    std::string utf16 = "\xFF\xFE";
    // Widens ASCII to little-endian UTF-16 behind its byte order mark: '#' becomes the bytes 23
    // 00.
    for (const char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    auto script = load(file("script", utf16));
    ASSERT_FALSE(script.isNull());
    std::string message;
    // If the -e of the interpreter line were lost, sh would go on past false, log "reached" and
    // end successfully.
    EXPECT_EQ(errorOf([&] { script->Run(nullptr); }, &message), errOSAScriptError) << "-e stops at false";
    EXPECT_EQ(message, "error: CQuorvelScript::Run generated error: -1753");
    EXPECT_EQ(arguments(), "");
}

TEST_F(CQuorvelScriptTest, ACompiledScriptChangedByItsRunIsWrittenBackWhereItWasRead) {
    // The second argument of container() is the state. The run turns "s" into "s+", and the file
    // has to change in just that part.
    const std::string fork = file("fork", container(source(), "s"));
    load(fork)->Run(nullptr);
    EXPECT_EQ(readFile(fork), container(source(), "s+"));

    const std::string resource = file("resource", "data fork");
    // Here the compiled script sits in the ".rsrc" file beside a data fork of ordinary text. Two
    // runs of one loaded script give "++", so the second run starts from the state the first one
    // left, and the data fork is not touched.
    writeFile(resource + ".rsrc", sidecar({{kScpt, 128, container(source(), "")}}));
    auto script = load(resource);
    script->Run(nullptr);
    script->Run(nullptr);
    EXPECT_EQ(readFile(resource + ".rsrc"), sidecar({{kScpt, 128, container(source(), "++")}}));
    EXPECT_EQ(readFile(resource), "data fork");
}

TEST_F(CQuorvelScriptTest, AnUnchangedCompiledScriptAndAFailedRunAreNotWritten) {
    // This body avoids source(), whose "+" would change the state. The modification time also
    // reveals a rewrite with identical content, which comparing the bytes would miss.
    const std::string same = file("same", container("#!/bin/sh\nexit 0\n", "s"));
    const auto before = std::filesystem::last_write_time(same);
    load(same)->Run(nullptr);
    EXPECT_EQ(std::filesystem::last_write_time(same), before);

    // The "+" is appended before exit 3, so the state did change by the time the script failed,
    // and the change must be dropped.
    const std::string failing = file("failing", container(source("exit 3\n"), "s"));
    EXPECT_EQ(errorOf([&] { load(failing)->Run(nullptr); }), errOSAScriptError);
    EXPECT_EQ(readFile(failing), container(source("exit 3\n"), "s"));
}

TEST_F(CQuorvelScriptTest, ScriptsThatCannotBeMadeGiveNullOrThrow) {
    std::filesystem::create_directory(m_folder + "/folder");
    const struct {
        const char *name;
        std::string path;
        int error;
    } cases[] = {
        {"folder", m_folder + "/folder", -192},
        {"no interpreter line", file("plain", "echo hi\n"), errOSAScriptError},
        {"relative interpreter", file("relative", "#!sh\n"), errOSAScriptError},
        {"two arguments", file("two", "#!/bin/sh -e -x\n"), errOSAScriptError},
        {"damaged container", file("damaged", container("#!/bin/sh\n", "") + "x"), errOSAScriptError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same unusable file is tried in two ways: the factory answers with null, while the
        // constructor throws and puts the error number into its message.
        EXPECT_TRUE(load(c.path).isNull());
        FSRef ref = refTo(c.path);
        std::string message;
        EXPECT_EQ(errorOf([&] { CQuorvelScript script(ref); }, &message), c.error);
        EXPECT_EQ(message, "error: CQuorvelScript::CQuorvelScript failed: err " + std::to_string(c.error));
    }
    // Kept out of the table because an FSRef can refer only to something that exists.
    EXPECT_TRUE(load(m_folder + "/missing").isNull());
}

TEST_F(CQuorvelScriptTest, ADocumentThatIsNoFileIsRefused) {
    auto script = load(file("script", source()));
    std::string message;
    EXPECT_EQ(errorOf([&] { script->Run(url(m_folder + "/missing")); }, &message), -4960);
    EXPECT_EQ(message, "error: Couldn't get FSRef from URL");
    // An empty log shows that the document is checked before the script starts.
    EXPECT_EQ(arguments(), "");
}

TEST_F(CQuorvelScriptTest, EachRunHasAPrivateFolderThatIsRemovedAfterwards) {
    const std::string root = m_folder + "/tmp";
    std::filesystem::create_directory(root);
    const char *saved = std::getenv("TMPDIR");
    // Copied because setenv() may invalidate the string getenv() returned; afterwards saved serves
    // just to tell an unset variable from a set one.
    const std::string previous = saved == nullptr ? "" : saved;
    setenv("TMPDIR", root.c_str(), 1);
    // The script finds its private folder as the parent of the state file, records the folder's
    // mode and leaves an extra file there, so the cleanup has to remove more than the state.
    auto script = load(file("script", "#!/bin/sh\nfolder=$(dirname \"$TESSIK_SCRIPT_STATE\")\n"
                                      "stat -c %a \"$folder\" > '" +
                                          m_folder + "/mode'\ntouch \"$folder/left behind\"\n"));
    script->Run(nullptr);
    saved == nullptr ? unsetenv("TMPDIR") : setenv("TMPDIR", previous.c_str(), 1);
    EXPECT_EQ(readFile(m_folder + "/mode"), "700\n");
    EXPECT_TRUE(std::filesystem::is_empty(root));
}
