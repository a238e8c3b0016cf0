// Escaping text for the installation's XML files.
#include <gtest/gtest.h>

#include "Platform/MarkupEscape.h"

using platform::MarkupEscape;

TEST(MarkupEscape, EscapesTheFourMarkupCharacters)
{
    EXPECT_EQ(MarkupEscape(""), "");
    EXPECT_EQ(MarkupEscape("plain name 1"), "plain name 1");
    EXPECT_EQ(MarkupEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(MarkupEscape("&amp;"), "&amp;amp;"); // a reference is text, escaped again
    EXPECT_EQ(MarkupEscape(std::string("a\0b\xC3\xA9", 5)), std::string("a\0b\xC3\xA9", 5));
}
