#include "tessik/xml/CXMLCommonAttributes.h"

#include "tessik/xml/CXMLService.h"
#include "tests/xml/support/XMLTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using tessik::CStringRef;
using tessik::CXMLCommonAttributes;
using tessik::testing::thrown;
using xmltest::S;
using xmltest::text;

namespace {

std::string todayInGMT() {
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    gmtime_r(&now, &date);
    char text[16];
    std::strftime(text, sizeof text, "%m/%d/%Y", &date);
    return text;
}

} // namespace

TEST(CXMLCommonAttributes, NameIdAndCreationDate) {
    CXMLCommonAttributes common;
    EXPECT_TRUE(common.m_attributes.empty());
    const std::string before = todayInGMT();
    common.setNameDateID(S("My Clip"));
    const std::string after = todayInGMT();
    ASSERT_EQ(common.m_attributes.size(), 3u);
    EXPECT_EQ(text(common.m_attributes[0]->m_name), "name");
    EXPECT_EQ(text(common.m_attributes[0]->m_value), "My%20Clip");
    EXPECT_EQ(text(common.m_attributes[1]->m_name), "id");
    const std::string id = text(common.m_attributes[1]->m_value);
    ASSERT_EQ(id.size(), 36u);
    for (size_t hyphen : {8u, 13u, 18u, 23u}) {
        EXPECT_EQ(id[hyphen], '-');
    }
    EXPECT_EQ(text(common.m_attributes[2]->m_name), "creationDate");
    const std::string date = text(common.m_attributes[2]->m_value);
    // Around midnight the date may turn during the call.
    EXPECT_TRUE(date == before || date == after) << date;

    common.setNameDateID(S("Other"));
    ASSERT_EQ(common.m_attributes.size(), 6u);
    EXPECT_NE(text(common.m_attributes[4]->m_value), id);

    // The list is what the XML service's editors take.
    tessik::CXMLServiceRef p = xmltest::parse("<p/>")->getChildAtIndex(0);
    tessik::CXMLServiceRef clip = p->addChildWithAttributes(S("clip"), common.m_attributes);
    EXPECT_EQ(text(clip->getAttributeValueAsString(S("name"), CStringRef())), "My%20Clip");

    common.reset();
    EXPECT_TRUE(common.m_attributes.empty());
    common.reset();
    EXPECT_TRUE(common.m_attributes.empty());
}

TEST(CXMLCommonAttributes, ANullNameAppendsNothing) {
    CXMLCommonAttributes common;
    EXPECT_EQ(thrown([&] { common.setNameDateID(CStringRef()); }), "0x02000000 Error: this is null!");
    EXPECT_TRUE(common.m_attributes.empty());
}
