/*
 * Checks that a link opens when its scheme is http or https, in any letter case, and it names a
 * host, while script, file, data and app links and text without a scheme are refused.
 */
#include <gtest/gtest.h>

#include "app/protocol/links.h"

namespace kestu {
namespace {

TEST(Links, OnlyWebLinksWithAHostOpen)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://store.example.com/link?x=1", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/a", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"kestu://post/12", false},
        {"ftp://example.com/f", false},
        {"data:text/html,<b>x</b>", false},
        {"https://", false},
        {"https:///path-only", false},
        {"//example.com/no-scheme", false},
        {"example.com", false},
        {"", false},
        {"https://exa mple.com", false},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(isOpenableWebLink(std::string_view(url)), expected) << url;
}

}  // namespace
}  // namespace kestu
