// An HTML document parsed with the HTML5 rules, on a parser memory of its
// own with a budget, and the few queries the readers make of it: document
// order, texts, tag names, attributes and a small selector matcher.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

struct GumboInternalNode;

namespace kestu::booktext {

using HtmlNode = GumboInternalNode;

class HtmlTree {
public:
    // No root when the markup's shape is beyond what the parser is given
    // (see xhtml_text.h) or its memory runs past the budget. The tree keeps
    // the markup: the parser's nodes point into it for the names as written.
    explicit HtmlTree(std::string html);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    const HtmlNode* root() const { return _root; }

private:
    struct Arena;
    std::string _html;
    std::unique_ptr<Arena> _arena;
    const HtmlNode* _root = nullptr;
};

bool isHtmlElement(const HtmlNode* node);
// Every node below `root` in document order, without recursion: `visit`
// answers whether to go into the node.
void walkHtmlBelow(const HtmlNode* root, const std::function<bool(const HtmlNode*)>& visit);
// The text of the nodes below `root`, leaving out the elements `skipped`
// answers true for (with what they hold).
QString htmlTextBelow(const HtmlNode* root, const std::function<bool(const HtmlNode*)>& skipped = {});
// Lower case; an element the parser does not know goes by the name it was
// written with.
QString htmlTagName(const HtmlNode* element);
// The attribute's value; a null string when the element has none.
QString htmlAttribute(const HtmlNode* element, const char* name);

// What a selector asks of an element: the parser's tag number, and its id
// and class attributes (null when absent).
struct HtmlElementFacts {
    int tag = 0;
    const char* id = nullptr;
    const char* classes = nullptr;
};

// Selector groups ("a, b") of compounds (type, #id, .class, together as in
// "a.bttn") joined by descendant combinators ("#text .alst a").
class HtmlSelector {
public:
    explicit HtmlSelector(QStringView text);

    bool matches(const HtmlNode* element) const;
    // The same on a path of open elements, the root first and the element
    // last, for markup read without a tree. Tags the parser does not know
    // are not for this form.
    bool matchesPath(std::span<const HtmlElementFacts> path) const;
    // Whether every group ends in the type of this tag number.
    bool picksOnly(int tag) const;
    // The elements below `root` that match, in document order; the subtrees
    // of elements `skipped` answers true for are left out.
    std::vector<const HtmlNode*> all(const HtmlNode* root,
                                     const std::function<bool(const HtmlNode*)>& skipped = {}) const;
    const HtmlNode* first(const HtmlNode* root) const;

private:
    struct Compound {
        int tag = -1;      // the parser's tag number; -1: any
        std::string type;  // the written name, for a tag the parser does not know
        std::string id;
        std::vector<std::string> classes;
    };
    using Chain = std::vector<Compound>;  // leftmost first
    static bool matchesCompound(const Compound& compound, const HtmlNode* element);
    static bool matchesFacts(const Compound& compound, const HtmlElementFacts& facts);
    static bool matchesChain(const Chain& chain, const HtmlNode* element);

    std::vector<Chain> _groups;
};

}  // namespace kestu::booktext
