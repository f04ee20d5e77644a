/*
 * Checks how script data is read from and written to a script file, which may hold its bytes in
 * the data fork or in a resource kept in a ".rsrc" sidecar beside it. Tests build the files byte
 * by byte, go through readScript or writeScript, then compare raw bytes, so a change in layout
 * shows as well as a wrong status. The kind a read reports says where the bytes came from, and a
 * write takes a kind to choose the place. Writes accept the resource and fork kinds but refuse the
 * source kind.
 */
#include "tessik/scripting/ScriptData.h"

#include "platform/scripting/OSA.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Resources.h"
#include "tessik/scripting/CAEDesc.h"
#include "tests/scripting/support/ScriptFiles.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace script_test;
using tessik::CAEDesc;

namespace {

const std::string kSource = "#!/bin/sh\nexit 0\n";

// Holds its own copy of the bytes, so a result stays usable after the descriptor it came from is
// gone.
struct Read {
    OSErr status;
    uint32_t kind;
    DescType type;
    std::string bytes;
};

Read readScript(const std::string &path) {
    const FSRef ref = refTo(path);
    // A starting value no test expects, so a read that never sets the kind can't pass for one that
    // did.
    uint32_t kind = 99;
    CAEDesc data;
    const OSErr status = ReadScriptData(&ref, &kind, &data);
    std::string bytes(size_t(AEGetDescDataSize(&data)), '\0');
    AEGetDescData(&data, bytes.data(), Size(bytes.size()));
    return {status, kind, data.descriptorType, bytes};
}

// The descriptor is given the same type for every kind and content, even for bytes that are no
// container. A failed AECreateDesc is recorded as a test failure, but the write is still tried.
OSErr writeScript(const std::string &path, uint32_t kind, const std::string &bytes) {
    const FSRef ref = refTo(path);
    CAEDesc data;
    EXPECT_EQ(AECreateDesc(typeOSAGenericStorage, bytes.data(), Size(bytes.size()), &data), noErr);
    return WriteScriptData(&ref, kind, &data);
}

class ScriptData : public tessik::testing::TemporaryFolderTest {};

} // namespace

// A mark counts only when complete: the empty, one-byte and two-byte rows all fall back to
// typeChar. The cut container keeps its 8-byte mark and 4-byte length, but only 8 of the 17 source
// bytes that length promises, so it is read as plain source.
TEST_F(ScriptData, TypesTheBytesByTheirMarksAndKeepsThemUnchanged) {
    const struct {
        const char *name;
        std::string bytes;
        uint32_t kind;
        DescType type;
    } cases[] = {
        {"utf16le", "\xFF\xFE#\0!\0", tessik::kScriptDataSource, typeUnicodeText},
        {"utf16be", "\xFE\xFF\0#\0!", tessik::kScriptDataSource, typeUnicodeText},
        {"utf8", "\xEF\xBB\xBF#!/bin/sh\n", tessik::kScriptDataSource, typeUTF8Text},
        {"plain", kSource, tessik::kScriptDataSource, typeChar},
        {"empty", "", tessik::kScriptDataSource, typeChar},
        {"one byte", "\xFF", tessik::kScriptDataSource, typeChar},
        {"two bytes of a mark", "\xEF\xBB", tessik::kScriptDataSource, typeChar},
        {"compiled", container(kSource, "s"), tessik::kScriptDataFork, typeOSAGenericStorage},
        {"cut container", container(kSource, "s").substr(0, 20), tessik::kScriptDataSource, typeChar},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file("script", c.bytes);
        const Read read = readScript(path);
        EXPECT_EQ(read.status, noErr);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.bytes, c.bytes);
    }
}

TEST_F(ScriptData, TheResourceComesFirstAndIsWrittenBackThere) {
    const std::string path = file("script", container(kSource, "fork"));
    // Both places hold a valid container with a different state, so the bytes show which one was
    // read. The entry in front has another type and must be passed over.
    writeFile(path + ".rsrc", sidecar({{0x54455854, 1, "other"}, {kScpt, 128, container(kSource, "resource")}}));
    Read read = readScript(path);
    EXPECT_EQ(read.kind, tessik::kScriptDataResource);
    EXPECT_EQ(read.bytes, container(kSource, "resource"));

    ASSERT_EQ(writeScript(path, tessik::kScriptDataResource, container(kSource, "new")), noErr);
    EXPECT_EQ(readFile(path), container(kSource, "fork")) << "the data fork is left alone";
    // Comparing the whole sidecar proves that the neighbouring entry, the order and the id 128
    // survive the write.
    EXPECT_EQ(readFile(path + ".rsrc"), sidecar({{0x54455854, 1, "other"}, {kScpt, 128, container(kSource, "new")}}));
}

TEST_F(ScriptData, WritingKindOneAddsTheResourceWhenMissing) {
    const std::string path = file("script", "");
    // A sidecar with a count of zero is enough for the write to add its entry; with no sidecar at
    // all the write answers resFNotFound.
    writeFile(path + ".rsrc", sidecar({}));
    ASSERT_EQ(writeScript(path, tessik::kScriptDataResource, "data"), noErr);
    EXPECT_EQ(readFile(path + ".rsrc"), sidecar({{kScpt, 128, "data"}}));
    std::filesystem::remove(path + ".rsrc");
    EXPECT_EQ(writeScript(path, tessik::kScriptDataResource, "data"), resFNotFound);
}

TEST_F(ScriptData, ADamagedSidecarIsNeverReadPast) {
    const std::string path = file("script", kSource);
    // The three cases are an entry cut inside its length field (22 of 26 bytes), a count of
    // 0xFFFFFFFF with no entries behind it, and a complete entry followed by one stray byte. Each
    // makes the read fall back to the data fork, even the last, whose entry is whole.
    for (const std::string &damaged :
         {sidecar({{kScpt, 128, "abc"}}).substr(0, 22), std::string("TSKRSRC1\xFF\xFF\xFF\xFF", 12),
          sidecar({{kScpt, 128, "abc"}}) + "x"}) {
        writeFile(path + ".rsrc", damaged);
        const Read read = readScript(path);
        EXPECT_EQ(read.kind, tessik::kScriptDataSource) << "read from the data fork";
        EXPECT_EQ(read.bytes, kSource);
    }
}

TEST_F(ScriptData, KindTwoReplacesTheWholeForkKeepingItsModeAndTheSidecar) {
    // The old container is 69 bytes and the new one 34, so a write that didn't shorten the file
    // would leave a visible tail.
    const std::string path = file("script", container(kSource, "a much longer state than the new one"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    writeFile(path + ".rsrc", sidecar({{0x54455854, 1, "kept"}}));
    ASSERT_EQ(writeScript(path, tessik::kScriptDataFork, container(kSource, "b")), noErr);
    EXPECT_EQ(readFile(path), container(kSource, "b"));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(path + ".rsrc"), sidecar({{0x54455854, 1, "kept"}}));
    // Refused kinds must also leave the file as the last good write made it, which the final
    // comparison checks.
    EXPECT_EQ(writeScript(path, tessik::kScriptDataSource, "x"), paramErr);
    EXPECT_EQ(writeScript(path, 3, "x"), paramErr);
    EXPECT_EQ(readFile(path), container(kSource, "b"));
}

// The file-size limit makes the write fail after its first bytes.
TEST_F(ScriptData, AWriteFailingPartWayKeepsTheOldScript) {
    const std::string old = container(kSource, "old");
    const std::string path = file("script", old);
    // The size limit and the ignored signal apply to a whole process, so they are set in a child
    // and the test program keeps running without them.
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal ends the process; ignored, it lets the write fail with an error
        // that can be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        // The old script is 36 bytes and the new one 4129, so only the new one crosses the limit
        // of 64.
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        const OSErr status = writeScript(path, tessik::kScriptDataFork, container(kSource, std::string(4096, 's')));
        // The verdict travels in the exit status, because test failures recorded in the child
        // don't reach the parent. _exit also skips the exit handlers and stream flushing inherited
        // from the parent.
        _exit(status == ioErr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(path), old);
    size_t files = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(m_folder)) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no temporary file is left";
}

TEST_F(ScriptData, FollowsLinksAndRefusesFolders) {
    const std::string target = file("target", container(kSource, "t"));
    ASSERT_EQ(symlink(target.c_str(), (m_folder + "/link").c_str()), 0);
    std::filesystem::create_directory(m_folder + "/folder");
    ASSERT_EQ(symlink((m_folder + "/folder").c_str(), (m_folder + "/folderlink").c_str()), 0);

    EXPECT_EQ(readScript(m_folder + "/link").bytes, container(kSource, "t"));
    // The write must land in the target and leave the link a link; renaming a new file over the
    // given path would replace the link itself.
    ASSERT_EQ(writeScript(m_folder + "/link", tessik::kScriptDataFork, container(kSource, "u")), noErr);
    EXPECT_EQ(readFile(target), container(kSource, "u"));
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder + "/link"));

    for (const char *folder : {"/folder", "/folderlink"}) {
        EXPECT_EQ(readScript(m_folder + folder).status, -192) << folder;
        EXPECT_EQ(writeScript(m_folder + folder, tessik::kScriptDataFork, "x"), -192) << folder;
    }
}

TEST_F(ScriptData, NullArgumentsAreRefused) {
    const FSRef ref = refTo(file("script", kSource));
    // Any value would do; it must still be there after the refused reads.
    uint32_t kind = 7;
    CAEDesc data;
    EXPECT_EQ(ReadScriptData(nullptr, &kind, &data), paramErr);
    EXPECT_EQ(ReadScriptData(&ref, nullptr, &data), paramErr);
    EXPECT_EQ(ReadScriptData(&ref, &kind, nullptr), paramErr);
    EXPECT_EQ(WriteScriptData(&ref, tessik::kScriptDataFork, nullptr), paramErr);
    EXPECT_EQ(kind, 7u);
}

TEST_F(ScriptData, AForkOverTwoGigabytesIsRefusedNotCut) {
    const std::string path = file("huge", "");
    // Widening before the addition avoids int overflow and gives 2147483648 bytes, one more than a
    // signed 32-bit size can hold.
    std::filesystem::resize_file(path, uintmax_t(INT32_MAX) + 1); // sparse: no space is used
    EXPECT_EQ(readScript(path).status, memFullErr);
}
