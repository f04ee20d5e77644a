/*
 * Checks that code addresses are turned into function names, library paths and source lines, and
 * that the loader's frame markers are available. The tests share one process-wide symbolicator and
 * ask it about a function of the executable, one of a shared library, and an address that belongs
 * to neither.
 */
#include "platform/symbolication/Symbolicator.h"
#include "platform/symbolication/LoaderFrames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A function of this executable with a known name.
int symbolicatorTestCalls = 0;
// C linkage keeps the symbol equal to the written name, so no demangling takes part in the first
// test; the counter gives the body something to do.
extern "C" void symbolicatorTestKnownFunction() { ++symbolicatorTestCalls; }

TEST(Symbolicator, NamesTheFunctionLibraryAndSourceLineOfAnAddress) {
    Symbolicator *names = Symbolicator::forCurrentProcess();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(Symbolicator::forCurrentProcess(), names);

    // An address inside the function, as a return address would be.
    const auto address = reinterpret_cast<uintptr_t>(&symbolicatorTestKnownFunction) + 1;
    EXPECT_EQ(names->symbolName(address), "symbolicatorTestKnownFunction");
    EXPECT_THAT(names->libraryPath(address), EndsWith("/tests_platform"));
    std::string path;
    int line = 0;
    ASSERT_TRUE(names->sourceLocation(address, path, line));
    EXPECT_THAT(path, EndsWith("SymbolicatorTest.cpp"));
    EXPECT_GT(line, 0);
}

TEST(Symbolicator, DemanglesAndKnowsTheModulesOfSharedLibraries) {
    Symbolicator *names = Symbolicator::forCurrentProcess();
    ASSERT_NE(names, nullptr);
    // A C++ function in another module: its symbol must come back demangled, with the parentheses,
    // and its path must be the library's, not the executable's.
    const auto address = reinterpret_cast<uintptr_t>(&Symbolicator::forCurrentProcess) + 1;
    EXPECT_EQ(names->symbolName(address), "Symbolicator::forCurrentProcess()");
    EXPECT_THAT(names->libraryPath(address), HasSubstr("libtessik_platform.so"));
}

TEST(Symbolicator, AnUnknownAddressHasItsHexadecimalTextAndNoLibrary) {
    Symbolicator *names = Symbolicator::forCurrentProcess();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->symbolName(0x10), "0x10");
    EXPECT_EQ(names->libraryPath(0x10), "");
    // A recognisable start value shows that a failed lookup leaves the path alone.
    std::string path = "unchanged";
    int line = -1;
    EXPECT_FALSE(names->sourceLocation(0x10, path, line));
    EXPECT_EQ(path, "unchanged");
}

TEST(LoaderFrames, NameTheLoadersInitializersAndItsModule) {
    const auto &markers = LoaderInitializerFrameMarkers();
    EXPECT_THAT(markers, Contains("_dl_init"));
    EXPECT_THAT(markers, Contains("call_init"));
    EXPECT_THAT(markers, Contains(StartsWith("ld-linux")));
    // Equal addresses mean that the list is one shared object, not rebuilt for each call.
    EXPECT_EQ(&LoaderInitializerFrameMarkers(), &markers);
}
