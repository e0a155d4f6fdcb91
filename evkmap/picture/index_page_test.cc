/*
 * Pins the exact text that the index page functions return, from a whole page down to single
 * escaped bytes. The full page is compared with a stored golden file, while the other tests carry
 * their expected strings in the code. The tests share no state, so they can run in any order.
 */
#include "evkmap/picture/index_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evkmap {
namespace {

TEST(IndexPage, OneEntryPerMapLinkingToItsPage) {
  // The two entries take opposite branches: one has a size and a picture, the other neither, and
  // its name needs escaping both as text and as a link.
  const std::vector<IndexEntry> maps = {
      {"MAP01.ekm", "MAP01.ekm.html", 12, 8, 0, 1, 2, {0x89, 'P', 'N', 'G'}},
      {"a&b <c>.ekm", "a&b <c>.ekm.html", 0, 0, 1, 0, 1, {}},
  };
  const std::string page = IndexPage("maps & more", maps);
  const std::string golden = evk::testing::Golden("evkmap_index.html");
  EXPECT_EQ(page, golden) << evk::testing::FirstDifference(page, golden);
}

TEST(IndexPage, AnEmptyFolder) {
  const std::string page = IndexPage("empty", {});
  EXPECT_NE(page.find("<p class=\"total\">0 maps</p>\n<ul class=\"maps\">\n</ul>\n"),
            std::string::npos);
}

TEST(PageNames, NoTwoDifferOnlyInCase) {
  // The third map finds both the bare name and "-2" taken, whatever their case, and so gets "-3".
  EXPECT_EQ(PageNames({"MAP01.ekm", "map01.ekm", "Map01.EKM", "Map01.set", "map01.ekm-2"}),
            (std::vector<std::string>{"MAP01.ekm.html", "map01.ekm-2.html", "Map01.EKM-3.html",
                                      "Map01.set.html", "map01.ekm-2-2.html"}));
}

TEST(UrlSegment, EscapesAllButUnreservedBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MAP01.ekm.html", "MAP01.ekm.html"},
      {"my map #2.ekm.html", "my%20map%20%232.ekm.html"},
      {"a/b?c%d&e\"f", "a%2Fb%3Fc%25d%26e%22f"},
      {"~_-.", "~_-."},
      {"\xC3\xA9\x7F", "%C3%A9%7F"},
  };
  for (const auto& [name, segment] : cases) {
    EXPECT_EQ(UrlSegment(name), segment) << name;
  }
}

TEST(HtmlEscaped, MarkupCharacters) {
  EXPECT_EQ(HtmlEscaped("a & b <c> \"d\" 'e'"), "a &amp; b &lt;c&gt; &quot;d&quot; 'e'");
  // A name may hold any bytes: what a page cannot carry becomes U+FFFD, as
  // in the pictures.
  EXPECT_EQ(HtmlEscaped("a\x01"
                        "b\xff"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

TEST(Base64, TheStandardsVectors) {
  // The lengths cover groups with one, two and three bytes; the last row adds bytes above 0x7F and
  // the alphabet's final character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE", "//4="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), text) << text;
  }
}

}  // namespace
}  // namespace evkmap
