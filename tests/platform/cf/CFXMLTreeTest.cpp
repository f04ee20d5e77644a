#include "platform/cf/CFXMLTree.h"
#include "platform/internal/ScopedRef.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using platform::ScopedRef;

namespace {

CFXMLTreeRef parse(const std::string &text, CFOptionFlags options) {
    ScopedRef<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(text.data()), static_cast<CFIndex>(text.size())));
    return CFXMLTreeCreateFromData(nullptr, data.get(), nullptr, options, kCFXMLNodeCurrentVersion);
}

std::string write(CFXMLTreeRef tree) {
    ScopedRef<CFDataRef> data(CFXMLTreeCreateXMLData(nullptr, tree));
    if (data.get() == nullptr) {
        return "(null)";
    }
    return std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(data.get())),
                       static_cast<size_t>(CFDataGetLength(data.get())));
}

std::string utf8(CFStringRef string) {
    return string == nullptr ? "(null)" : CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
}

CFXMLNodeTypeCode typeAt(CFTreeRef tree, CFIndex index) {
    return CFXMLNodeGetTypeCode(CFXMLTreeGetNode(CFTreeGetChildAtIndex(tree, index)));
}

std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<a>";
    }
    for (int i = 0; i < depth; ++i) {
        text += "</a>";
    }
    return text;
}

} // namespace

TEST(CFXMLTree, WritesWhatItParsedInItsOwnForm) {
    const struct {
        const char *input;
        const char *written;
    } cases[] = {
        {"<a/>", "<a/>"},
        {"<a></a>", "<a></a>"},
        {"<a x='1' y=\"&quot;&lt;&amp;>\">t&amp;&lt;&gt;\"</a>",
         "<a x=\"1\" y=\"&quot;&lt;&amp;>\">t&amp;&lt;&gt;\"</a>"},
        {"<a><![CDATA[<x>&]]><![CDATA[]]></a>", "<a><![CDATA[<x>&]]><![CDATA[]]></a>"},
        {"<!--c--><?pi  some data?><a><?empty?></a><!--after-->",
         "<!--c--><?pi some data?><a><?empty?></a><!--after-->"},
        {"<?xml version='1.0' encoding='ISO-8859-1' standalone='no'?><caf\xe9 \xe9='\xba'>\xe9</caf\xe9>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><caf\xc3\xa9 "
         "\xc3\xa9=\"\xc2\xba\">\xc3\xa9</caf\xc3\xa9>"},
        {"<!DOCTYPE a PUBLIC \"-//P//EN\" 'say\"so.dtd'><a/>", "<!DOCTYPE a PUBLIC \"-//P//EN\" 'say\"so.dtd'><a/>"},
        {"<!DOCTYPE a [<!ENTITY e 'x<b/>y'><!--inner-->]><a>&e;&#65;</a>", "<!DOCTYPE a><a>x<b></b>yA</a>"},
        {"<a v='tab&#9;lf&#10;cr&#13;'>cr&#13;\r\nlf</a>", "<a v=\"tab&#9;lf&#10;cr&#13;\">cr&#13;\nlf</a>"},
        {"<a v='literal\tline\nbreaks'/>", "<a v=\"literal line breaks\"/>"},
    };
    for (const auto &c : cases) {
        ScopedRef<CFXMLTreeRef> tree(parse(c.input, kCFXMLParserNoOptions));
        ASSERT_NE(tree.get(), nullptr) << c.input;
        const std::string written = write(tree.get());
        EXPECT_EQ(written, c.written) << c.input;
        ScopedRef<CFXMLTreeRef> again(parse(written, kCFXMLParserNoOptions));
        ASSERT_NE(again.get(), nullptr) << written;
        EXPECT_EQ(write(again.get()), written);
    }
}

TEST(CFXMLTree, KeepsTheOrderAndValuesOfManyAttributes) {
    // Names out of any sorted order, each value its own.
    const int count = 40000;
    std::string text = "<many";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string((i * 7919) % count);
        text += " a" + n + "=\"v" + n + "\"";
    }
    text += "/>";
    ScopedRef<CFXMLTreeRef> tree(parse(text, kCFXMLParserNoOptions));
    ASSERT_NE(tree.get(), nullptr);
    EXPECT_TRUE(write(tree.get()) == text);

    CFXMLNodeRef many = CFXMLTreeGetNode(CFTreeGetChildAtIndex(tree.get(), 0));
    const auto *element = static_cast<const CFXMLElementInfo *>(CFXMLNodeGetInfoPtr(many));
    ASSERT_EQ(CFArrayGetCount(element->attributeOrder), count);
    EXPECT_EQ(CFDictionaryGetCount(element->attributes), count);
    const auto name = [&](CFIndex i) {
        return utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(element->attributeOrder, i)));
    };
    EXPECT_EQ(name(1), "a7919");
    EXPECT_EQ(utf8(static_cast<CFStringRef>(
                  CFDictionaryGetValue(element->attributes, CFArrayGetValueAtIndex(element->attributeOrder, 1)))),
              "v7919");
    EXPECT_EQ(name(count - 1), "a" + std::to_string((long long)(count - 1) * 7919 % count));

    // A node made from the element's information keeps the same order.
    ScopedRef<CFXMLNodeRef> copy(
        CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, CFXMLNodeGetString(many), element, kCFXMLNodeCurrentVersion));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_TRUE(CFEqual(copy.get(), many));
}

TEST(CFXMLTree, KeepsOrDropsWhitespaceByOption) {
    const std::string text = "<a> <b/>\n\t<!--c--> x </a>";
    ScopedRef<CFXMLTreeRef> kept(parse(text, kCFXMLParserNoOptions));
    CFTreeRef a = CFTreeGetChildAtIndex(kept.get(), 0);
    ASSERT_EQ(CFTreeGetChildCount(a), 5);
    EXPECT_EQ(typeAt(a, 0), kCFXMLNodeTypeWhitespace);
    EXPECT_EQ(typeAt(a, 1), kCFXMLNodeTypeElement);
    EXPECT_EQ(typeAt(a, 2), kCFXMLNodeTypeWhitespace);
    EXPECT_EQ(typeAt(a, 3), kCFXMLNodeTypeComment);
    EXPECT_EQ(typeAt(a, 4), kCFXMLNodeTypeText);
    EXPECT_EQ(write(kept.get()), text);

    ScopedRef<CFXMLTreeRef> skipped(parse(text, kCFXMLParserSkipWhitespace));
    a = CFTreeGetChildAtIndex(skipped.get(), 0);
    ASSERT_EQ(CFTreeGetChildCount(a), 3);
    EXPECT_EQ(typeAt(a, 0), kCFXMLNodeTypeElement);
    EXPECT_EQ(utf8(CFXMLNodeGetString(CFXMLTreeGetNode(CFTreeGetChildAtIndex(a, 2)))), " x ");
}

TEST(CFXMLTree, CoalescesCharacterDataAndGivesTheDocumentItsNodes) {
    ScopedRef<CFXMLTreeRef> tree(parse("<?xml version=\"1.0\"?><r a='1' b='2'>x&amp;y&#x42;\nz</r>", 0));
    CFXMLNodeRef document = CFXMLTreeGetNode(tree.get());
    EXPECT_EQ(CFXMLNodeGetTypeCode(document), kCFXMLNodeTypeDocument);
    ASSERT_EQ(CFTreeGetChildCount(tree.get()), 2);
    CFXMLNodeRef declaration = CFXMLTreeGetNode(CFTreeGetChildAtIndex(tree.get(), 0));
    EXPECT_EQ(CFXMLNodeGetTypeCode(declaration), kCFXMLNodeTypeProcessingInstruction);
    EXPECT_EQ(utf8(CFXMLNodeGetString(declaration)), "xml");
    EXPECT_EQ(utf8(static_cast<const CFXMLProcessingInstructionInfo *>(CFXMLNodeGetInfoPtr(declaration))->dataString),
              "version=\"1.0\"");

    CFTreeRef root = CFTreeGetChildAtIndex(tree.get(), 1);
    EXPECT_EQ(CFTreeGetParent(root), tree.get());
    const auto *info = static_cast<const CFXMLElementInfo *>(CFXMLNodeGetInfoPtr(CFXMLTreeGetNode(root)));
    ASSERT_EQ(CFArrayGetCount(info->attributeOrder), 2);
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(info->attributeOrder, 1))), "b");
    ASSERT_EQ(CFTreeGetChildCount(root), 1);
    EXPECT_EQ(utf8(CFXMLNodeGetString(CFXMLTreeGetNode(CFTreeGetChildAtIndex(root, 0)))), "x&yB\nz");
}

TEST(CFXMLTree, RefusesWhatIsNotWellFormedOrWouldNeedLoadingOrGuessing) {
    const char *refused[] = {
        "",
        "<a>",
        "<a></b>",
        "<a x='1' x='2'/>",
        "<a/><b/>",
        "<a>&undeclared;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>",
        "<!DOCTYPE a SYSTEM 'a.dtd'><a>&fromTheDTD;</a>",
        "<?xml version='1.0' encoding='NO-SUCH-ENCODING'?><a/>",
        // Names that expat reads only in ISO-8859-1 could not be read back.
        "<?xml version='1.0' encoding='ISO-8859-1'?><a\xba/>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><a \xaa='1'/>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><?\xb5?><a/>",
    };
    for (const char *text : refused) {
        EXPECT_EQ(parse(text, 0), nullptr) << text;
    }
}

TEST(CFXMLTree, RefusesNestedEntityExpansionQuickly) {
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    text += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int level = 2; level <= 9; ++level) {
        std::string previous = "&lol" + std::to_string(level - 1) + ";";
        std::string value;
        for (int i = 0; i < 10; ++i) {
            value += previous;
        }
        text += "<!ENTITY lol" + std::to_string(level) + " \"" + value + "\">";
    }
    text += "]><lolz>&lol9;</lolz>";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parse(text, 0), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(CFXMLTree, RefusesNestingDeeperThanTheLimit) {
    ScopedRef<CFXMLTreeRef> deepest(parse(nested(kCFXMLParserMaximumDepth), 0));
    ASSERT_NE(deepest.get(), nullptr);
    EXPECT_EQ(write(deepest.get()), nested(kCFXMLParserMaximumDepth));
    EXPECT_EQ(parse(nested(kCFXMLParserMaximumDepth + 1), 0), nullptr);
}

TEST(CFXMLTree, WritesEditedTreesAndRefusesTextXMLCannotCarry) {
    CFStringRef name = CFStringCreateWithCString(nullptr, "e", kCFStringEncodingUTF8);
    CFXMLElementInfo emptyElement{nullptr, nullptr, true, {}};
    ScopedRef<CFXMLNodeRef> element(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, name, &emptyElement, 1));
    ScopedRef<CFXMLTreeRef> tree(CFXMLTreeCreateWithNode(nullptr, element.get()));
    EXPECT_EQ(write(tree.get()), "<e/>");

    // An element in the empty form that is given children writes them.
    CFStringRef bad = CFStringCreateWithCString(nullptr, "a\x01", kCFStringEncodingUTF8);
    ScopedRef<CFXMLNodeRef> text(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeText, name, nullptr, 1));
    ScopedRef<CFXMLNodeRef> badText(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeText, bad, nullptr, 1));
    ScopedRef<CFXMLTreeRef> textTree(CFXMLTreeCreateWithNode(nullptr, text.get()));
    CFTreeAppendChild(tree.get(), textTree.get());
    EXPECT_EQ(write(tree.get()), "<e>e</e>");

    ScopedRef<CFXMLTreeRef> badTree(CFXMLTreeCreateWithNode(nullptr, badText.get()));
    CFTreeAppendChild(tree.get(), badTree.get());
    ScopedRef<CFDataRef> refused(CFXMLTreeCreateXMLData(nullptr, tree.get()));
    EXPECT_EQ(refused.get(), nullptr);
    CFRelease(name);
    CFRelease(bad);
}

// A parsed tree's objects share the document's memory: whatever is taken out
// of it and kept must outlive the rest, on this thread or another.
TEST(CFXMLTreeConcurrency, WhatLeavesAParsedTreeOutlivesIt) {
    std::string text = "<list>";
    for (int i = 0; i < 2000; ++i) {
        text += "<item n=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</item>";
    }
    text += "</list>";
    CFXMLTreeRef document = parse(text, 0);
    ASSERT_NE(document, nullptr);
    CFTreeRef list = CFTreeGetChildAtIndex(document, 0);
    // A subtree removed from the tree, a node and a string retained from it.
    CFTreeRef removed = CFTreeGetChildAtIndex(list, 1500);
    CFRetain(removed);
    CFTreeRemove(removed);
    CFXMLNodeRef node = CFXMLTreeGetNode(CFTreeGetChildAtIndex(list, 10));
    CFRetain(node);
    // A subtree still in the tree, retained: it becomes a tree of its own.
    CFTreeRef kept = CFTreeGetChildAtIndex(list, 20);
    CFRetain(kept);
    ScopedRef<CFStringRef> key(CFStringCreateWithCString(nullptr, "n", kCFStringEncodingUTF8));
    CFStringRef value = static_cast<CFStringRef>(
        CFDictionaryGetValue(static_cast<const CFXMLElementInfo *>(CFXMLNodeGetInfoPtr(node))->attributes, key.get()));
    CFRetain(value);
    // The document is freed on another thread while this one reads on.
    std::thread([document] { CFRelease(document); }).join();
    EXPECT_EQ(write(removed), "<item n=\"1500\">text 1500</item>");
    EXPECT_EQ(CFTreeGetParent(kept), nullptr);
    EXPECT_EQ(write(kept), "<item n=\"20\">text 20</item>");
    EXPECT_EQ(utf8(CFXMLNodeGetString(node)), "item");
    EXPECT_EQ(utf8(value), "10");
    std::thread([removed, kept, node, value] {
        CFRelease(removed);
        CFRelease(kept);
        CFRelease(node);
        CFRelease(value);
    }).join();
}

// Control characters but tab and line breaks, U+FFFE and U+FFFF have no XML
// form; their neighbours do.
TEST(CFXMLTree, WritesEveryCharacterXMLCanCarryAndNoOther) {
    const struct {
        const char *text;
        const char *written; // null: refused
    } cases[] = {
        {"a\x01", nullptr},
        {"\xef\xbf\xbe", nullptr},
        {"x\xef\xbf\xbfy", nullptr},
        {"\xef\xbf\xbd\xef\xbe\xbf", "<e>\xef\xbf\xbd\xef\xbe\xbf</e>"},
        {"tab\tline\n", "<e>tab\tline\n</e>"},
    };
    ScopedRef<CFStringRef> name(CFStringCreateWithCString(nullptr, "e", kCFStringEncodingUTF8));
    CFXMLElementInfo element{nullptr, nullptr, false, {}};
    for (const auto &c : cases) {
        ScopedRef<CFXMLNodeRef> elementNode(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeElement, name.get(), &element, 1));
        ScopedRef<CFXMLTreeRef> tree(CFXMLTreeCreateWithNode(nullptr, elementNode.get()));
        ScopedRef<CFStringRef> text(CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingUTF8));
        ScopedRef<CFXMLNodeRef> textNode(CFXMLNodeCreate(nullptr, kCFXMLNodeTypeText, text.get(), nullptr, 1));
        ScopedRef<CFXMLTreeRef> child(CFXMLTreeCreateWithNode(nullptr, textNode.get()));
        CFTreeAppendChild(tree.get(), child.get());
        EXPECT_EQ(write(tree.get()), c.written != nullptr ? c.written : "(null)") << c.text;
    }
}
