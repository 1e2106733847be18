// The links a selector picks out of a listing page, read in one pass over
// the markup without building a tree. The pass follows the HTML5 rules only
// for plain, well-nested markup; on anything else (tables, forms, misnested
// or unknown tags, rare character references...) it gives up, and the page
// goes to the full parser (HtmlTree), which reads it the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::booktext {

class HtmlSelector;

struct HtmlLink {
    bool hasHref = false;
    std::string href;  // UTF-8, character references resolved
    std::string text;  // every text below the link, as HtmlTree's htmlTextBelow gives it
};

// The "a" elements `selector` matches, in document order; none when the
// selector asks for other elements or the markup is not one the pass
// follows. `html` is UTF-8.
std::optional<std::vector<HtmlLink>> htmlLinksIn(std::string_view html, const HtmlSelector& selector);

}  // namespace kestu::booktext
