/*
 * Checks how a call stack is saved, turned into symbol lines and printed. A chain of functions
 * with known call lines runs an action at its innermost point, which either dumps the stack at
 * once or saves the addresses for later. Saved addresses then go through the translators, which
 * return arrays of text lines, or straight to a dump on standard error, captured by
 * CapturedOutput. Each stage leaves out some frames, so the expected indexes depend on which one
 * is used. Tests that call a translator directly open an autorelease pool first.
 */
#include "tests/plugins/chain/StackCrawlChain.h"
#include "tests/support/CapturedOutput.h"

#include "platform/objc/NSArray.h"
#include "platform/objc/NSAutoreleasePool.h"
#include "platform/objc/NSMutableArray.h"
#include "platform/objc/NSString.h"
#include "tessik/base/StackCrawl.h"

#include "tests/support/Lines.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using tessik::testing::CapturedOutput;
using tessik::testing::chainLines;
using tessik::testing::chainOuter;
using tessik::testing::SavedCrawl;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

using tessik::testing::linesOf;

namespace {

// Copies the lines into ordinary strings, which stay valid after the autorelease pool has gone.
// The array must not be null.
std::vector<std::string> textsOf(NSArray *lines) {
    std::vector<std::string> texts;
    for (NSUInteger i = 0; i < lines->count(); ++i) {
        texts.push_back(lines->objectAtIndex(i)->description());
    }
    return texts;
}

// The chain's crawl, taken by the innermost action.
SavedCrawl savedFromTheChain() {
    SavedCrawl crawl;
    // The crawl travels down the chain as an untyped pointer, and the action fills it in before
    // chainOuter returns.
    chainOuter(tessik::testing::saveStackCrawlAction, &crawl);
    return crawl;
}

// Text as an extended regular expression matching it literally.
std::string escaped(const std::string &text) {
    std::string pattern;
    for (char c : text) {
        // The backslash is in the set as well, so it gets escaped like the rest. "(void*)" becomes
        // "\(void\*\)".
        if (std::string_view("()*.[]+?{}|^$\\").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

// A translated line of a chain function with its source location.
std::string chainLine(const std::string &prefix, const std::string &function, int line) {
    // Only the address digits and the directory before StackCrawlChain.cpp may vary. The prefix is
    // escaped because the dot in "1. " would match any character.
    return escaped(prefix) + "0x[0-9a-f]{16}: tessik::testing::\\(anonymous namespace\\)::" +
           escaped(function + "(void (*)(void*), void*)") +
           " \\(in tests_base\\) [^ ]*StackCrawlChain\\.cpp:" + std::to_string(line);
}

} // namespace

TEST(StackCrawl, ADumpShowsTheCallersWithSymbolsLibrariesAndSourceLines) {
    CapturedOutput output;
    chainOuter(tessik::testing::dumpStackCrawlAction, nullptr);
    const std::string &text = output.standardError();

    // Saved index 5 is the first printed: three frames above the function
    // that called DumpStackCrawl.
    const std::vector<std::string> lines = linesOf(text);
    // An empty line, the start line, two chain lines and the end line make five. Stopping here on
    // fewer keeps the indexes below in range.
    ASSERT_GE(lines.size(), 5u) << text;
    // The dump begins with a line break, which gives an empty first line.
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "--- Start DumpStackCrawl");
    EXPECT_THAT(lines[2], MatchesRegex(chainLine("\t1. ", "chainInner", chainLines().inner)));
    EXPECT_THAT(lines[3], MatchesRegex(chainLine("\t2. ", "chainMiddle", chainLines().middle)));
    EXPECT_EQ(lines.back(), "--- End DumpStackCrawl");
    EXPECT_EQ(output.standardOutput(), "");
}

TEST(StackCrawl, SavedAddressesStartInsideTheCrawl) {
    const SavedCrawl crawl = savedFromTheChain();
    ASSERT_GT(crawl.count, 4u);
    NSAutoreleasePool pool;
    // The last argument 0 asks for symbols without source locations, which the loop at the end
    // checks.
    const std::vector<std::string> lines = textsOf(symbolsForStack(crawl.addresses, crawl.count, 0));
    ASSERT_GE(lines.size(), 3u);
    // The translation leaves out index 0, so its first line is index 1, the saving function
    // itself. The action and chainInnermost follow.
    EXPECT_THAT(lines[0], HasSubstr(": SaveStackCrawl (in libtessik.so"));
    EXPECT_THAT(lines[1], HasSubstr(": tessik::testing::saveStackCrawlAction(void*) (in tests_base)"));
    EXPECT_THAT(lines[2], HasSubstr("chainInnermost"));
    // Without source locations no line ends in a file and line number.
    for (const std::string &line : lines) {
        EXPECT_THAT(line, Not(ContainsRegex(":[0-9]+$")));
    }
}

TEST(StackCrawl, SavingStopsAtTheGivenMaximum) {
    SavedCrawl crawl;
    crawl.max = 3;
    chainOuter(tessik::testing::saveStackCrawlAction, &crawl);
    EXPECT_EQ(crawl.count, 3u);
    // Still zero, so nothing was written past the three entries allowed.
    EXPECT_EQ(crawl.addresses[3], 0u);
}

TEST(StackCrawl, TranslationsLeaveOutTheirFirstAndLastAddresses) {
    const SavedCrawl crawl = savedFromTheChain();
    NSAutoreleasePool pool;
    struct Case {
        unsigned int count;
        size_t symbols;    // lines from symbolsForStack
        size_t translated; // lines from TranslateSavedStackCrawl
    };
    // symbolsForStack drops one address at each end, giving count - 2. TranslateSavedStackCrawl
    // drops one more at the front, giving count - 3. Neither goes below zero: 4 addresses give 2
    // and 1 lines, 3 give 1 and 0.
    const Case cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 2, 1}, {crawl.count, crawl.count - 2, crawl.count - 3}};
    for (const Case &c : cases) {
        NSArray *symbols = symbolsForStack(crawl.addresses, c.count, 1);
        NSArray *translated = TranslateSavedStackCrawl(crawl.addresses, c.count, 1);
        ASSERT_NE(symbols, nullptr) << c.count;
        EXPECT_EQ(symbols->count(), c.symbols) << c.count;
        if (c.count > 1) {
            ASSERT_NE(translated, nullptr) << c.count;
            EXPECT_EQ(translated->count(), c.translated) << c.count;
        }
    }
    // No addresses at all give null, while one or two gave symbolsForStack an empty array. Callers
    // have to be ready for both.
    EXPECT_EQ(symbolsForStack(crawl.addresses, 0, 1), nullptr);
    EXPECT_EQ(TranslateSavedStackCrawl(crawl.addresses, 0, 1), nullptr);

    // The translation of the addresses from index 1 on is the same text.
    EXPECT_EQ(textsOf(TranslateSavedStackCrawl(crawl.addresses, crawl.count, 1)),
              textsOf(symbolsForStack(crawl.addresses + 1, crawl.count - 1, 1)));
}

TEST(StackCrawl, AnAddressWithoutASymbolIsWrittenAsItStands) {
    // The outer two entries are filler, since the first and last addresses are left out. Only 0x10
    // is translated.
    const uintptr_t addresses[] = {0, 0x10, 0};
    NSAutoreleasePool pool;
    // The line keeps the space that would stand before a symbol.
    EXPECT_EQ(textsOf(symbolsForStack(addresses, 3, 1)), std::vector<std::string>{"0x0000000000000010 "});
}

TEST(StackCrawl, PrintStackNumbersLinesFromOne) {
    NSMutableArray *lines = NSMutableArray::array();
    for (const char *text : {"first", "second"}) {
        NSString *line = NSString::stringWithCString(text);
        lines->addObject(line);
        // The array has its own hold on the line by now, so the local one can go.
        line->release();
    }
    NSMutableArray *empty = NSMutableArray::array();
    CapturedOutput output;
    PrintStack(lines);
    // An empty array and a null one print nothing at all, so the expected output holds only the
    // two lines from the first call.
    PrintStack(empty);
    PrintStack(nullptr);
    EXPECT_EQ(output.standardError(), "\t1. first\n\t2. second\n");
    lines->release();
    empty->release();
}

TEST(StackCrawl, DumpingSavedAddressesSkipsTheTranslationsFrames) {
    // The saved order is known from SavedAddressesStartInsideTheCrawl: index 1 is the saving
    // function, 2 the action, 3 chainInnermost. Passing the addresses from 2 on and dropping two
    // more at the front therefore leads to 4.
    const SavedCrawl crawl = savedFromTheChain();
    CapturedOutput output;
    // From index 2 on, with TranslateSavedStackCrawl's skip, the first line
    // is saved index 4: chainInner, which called chainInnermost.
    DumpSavedStackCrawl(crawl.addresses + 2, crawl.count - 2, 1);
    const std::vector<std::string> lines = linesOf(output.standardError());
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines[0], MatchesRegex(chainLine("\t1. ", "chainInner", chainLines().inner)));
}

TEST(StackCrawl, ATranslationAfterAResetAsksForTheSymbolicatorAgain) {
    const SavedCrawl crawl = savedFromTheChain();
    NSAutoreleasePool pool;
    const std::vector<std::string> before = textsOf(symbolsForStack(crawl.addresses, crawl.count, 1));
    // Forgets what the first translation found, so the same text has to be obtained afresh. Equal
    // results show that asking again works.
    resetStackCache();
    EXPECT_EQ(textsOf(symbolsForStack(crawl.addresses, crawl.count, 1)), before);
}
