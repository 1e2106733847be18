/*
 * Parses HTML with Gumbo under two limits and answers text, attribute and selector queries on the
 * tree. The HtmlTree constructor scans the raw markup with shapeFits, then runs the parser on a
 * ParserArena whose budget grows with the input; if either refuses, the root stays null, so
 * callers must test it. Nodes live in the arena and point into the kept markup, so none may be
 * used once its HtmlTree is gone. Queries go through walkHtmlBelow, while selectors are split once
 * into groups, chains and compounds and matched from the element up through its ancestors.
 */
#include "app/apps/reader/html_tree.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <gumbo.h>

#include "app/apps/reader/xhtml_text.h"

namespace kestu::booktext {

namespace {

// ---- A quick look at the markup's shape before the parser sees it ----

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    for (const auto candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// Elements that never take an end tag. They must stay off shapeFits' stack, or a page with many
// line breaks would look deeply nested.
bool isVoid(std::string_view name)
{
    return isOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
                          "keygen", "link", "menuitem", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is plain text, where a "<" starts no element. shapeFits jumps to their
// end tag instead of reading what lies between.
bool isRawText(std::string_view name)
{
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

// Elements that HTML5 remembers when they are left unclosed and opens again in later blocks. One
// of them can turn into many nodes, hence a limit apart from nesting.
bool isFormatting(std::string_view name)
{
    return isOneOf(name,
                   {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// Case-insensitive search for `needle` (lower case) from `from`.
std::size_t findLower(const std::string& text, std::string_view needle, std::size_t from)
{
    // The bound is a sum because text.size() - needle.size() would wrap around for a text shorter
    // than the needle.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

// False when the markup nests too deep, has a tag with too many attributes,
// or leaves too many formatting elements open: the shapes on which the HTML
// parser's time or memory grows out of proportion to the text.
bool shapeFits(const std::string& html)
{
    // `open` imitates the parser's stack of open elements by name. Formatting is counted apart,
    // since closing an outer element takes names off the stack but leaves formatting active: after
    // "<p><b></p>" the stack is empty while b still counts 1.
    std::vector<std::string> open;
    std::unordered_map<std::string, int> openFormatting;
    int formattingCount = 0;
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string::npos) {
        if (html.compare(i, 4, "<!--") == 0) {
            const auto close = html.find("-->", i + 4);
            // An unclosed comment swallows the rest, so no later tag can deepen the tree.
            if (close == std::string::npos)
                return true;
            i = close + 3;
            continue;
        }
        const char next = i + 1 < html.size() ? html[i + 1] : '\0';
        if (next == '!' || next == '?') {
            i = html.find('>', i + 2);
            if (i == std::string::npos)
                return true;
            continue;
        }
        const bool endTag = next == '/';
        std::size_t p = i + (endTag ? 2 : 1);
        // A "<" with no letter after it opens no element, as in "1 < 2"; the search goes on just
        // past it.
        if (p >= html.size() || !isAsciiAlpha(html[p])) {
            i = p;
            continue;
        }
        std::string name;
        while (p < html.size() && !isHtmlSpace(html[p]) && html[p] != '/' && html[p] != '>')
            name.push_back(lower(html[p++]));
        // Attributes up to the closing ">", quotes respected.
        int attributes = 0;
        bool inName = false;
        char quote = 0;
        bool selfClosing = false;
        for (; p < html.size(); ++p) {
            const char c = html[p];
            if (quote) {
                if (c == quote)
                    quote = 0;
                continue;
            }
            if (c == '>')
                break;
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            // Space and "=" end a run of characters, and the next one starts a new run and is
            // counted. In <a x="1" y="2"> x makes 1, the quoted text is passed over, and y makes
            // 2.
            if (isHtmlSpace(c) || c == '=') {
                inName = false;
                continue;
            }
            selfClosing = c == '/';
            if (!inName && c != '/') {
                inName = true;
                ++attributes;
            }
        }
        if (attributes > kMaxHtmlAttributes)
            return false;
        // This is the ">" or, for a tag cut off, the end of the text, where the next find ends the
        // loop.
        i = p;
        if (endTag) {
            // Closes the nearest open element of that name and all opened inside it: with html,
            // body, p, i open, "</p>" leaves html, body. Without a partner the stack stays as it
            // is.
            for (std::size_t k = open.size(); k-- > 0;) {
                if (open[k] != name)
                    continue;
                open.resize(k);
                break;
            }
            if (auto found = openFormatting.find(name); found != openFormatting.end() && found->second > 0) {
                --found->second;
                --formattingCount;
            }
            continue;
        }
        // Counted before the self-closing test below, so <b/> raises the count too.
        if (isFormatting(name)) {
            ++openFormatting[name];
            if (++formattingCount > kMaxHtmlOpenFormatting)
                return false;
        }
        if (selfClosing || isVoid(name))
            continue;
        // Raw text elements never go on `open`. The scan lands on their end tag, which the loop
        // reads like any other and finds nothing to close.
        if (isRawText(name)) {
            const auto close = findLower(html, "</" + name, i);
            if (close == std::string::npos)
                return true;
            i = close;
            continue;
        }
        // Everything after this tag is text; the element has no end tag.
        if (name == "plaintext")
            return true;
        open.push_back(std::move(name));
        if (int(open.size()) > kMaxHtmlNesting)
            return false;
    }
    return true;
}

// ---- The parser's memory: one arena per parse, with a budget ----

// The parser does not check its allocations; running past the budget jumps
// back out of it and the whole arena is released at once. Only the
// parser's C frames lie between the jump and its target.
//
// The parser makes and drops a great many small blocks (tokens, names,
// growing vectors), so small blocks are cut from large slabs and dropped
// ones are kept on a list per size for the next request of that size; the
// slabs go back in one piece when the tree is done with. The budget counts
// what the arena holds: the slabs and the large blocks.
struct ParserArena {
    static constexpr std::size_t kGrain = 16;  // payloads stay 16-byte aligned
    static constexpr std::size_t kSmallClasses = 64;  // up to 1 KiB in steps of 16
    static constexpr std::size_t kFirstSlab = 64 * 1024;
    static constexpr std::size_t kLargestSlab = 4 * 1024 * 1024;

    // Every payload has its size class in the word before it; 0 marks a
    // large block, which has the whole header.
    struct alignas(16) Large {
        Large* previous;
        Large* next;
        std::size_t size;
        std::size_t sizeClass;  // always 0
    };
    struct Dropped {
        Dropped* next;
    };
    struct alignas(16) Slab {
        Slab* previous;
    };

    // Set by parseInArena. A jump is valid only while that call is still running, so nothing may
    // allocate from the arena after it has returned.
    std::jmp_buf bail;
    // Never above `budget`: each addition is checked first, so budget - held cannot wrap around.
    std::size_t held = 0;
    std::size_t budget = 0;
    Slab* slabs = nullptr;
    char* slabAt = nullptr;
    std::size_t slabLeft = 0;
    std::size_t nextSlab = kFirstSlab;
    std::array<Dropped*, kSmallClasses + 1> dropped{};
    Large* large = nullptr;

    ParserArena() = default;
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;
    // Frees slabs and large blocks whether or not the parser released them, so a parse given up
    // midway leaks nothing. Each link is read before its block is freed.
    ~ParserArena()
    {
        while (slabs) {
            Slab* previous = slabs->previous;
            std::free(slabs);
            slabs = previous;
        }
        while (large) {
            Large* next = large->next;
            std::free(large);
            large = next;
        }
    }

    // Cuts from the current slab, or starts a new one and gives up what was left of the old. Sizes
    // double from 64 KiB, so away from the budget the seventh and later slabs hold 4 MiB. Requests
    // must be multiples of 16 to keep the next cut aligned.
    void* fromSlab(std::size_t bytes)
    {
        if (slabLeft < bytes) {
            std::size_t size = sizeof(Slab) + std::max(nextSlab, bytes);
            // Near the budget, a slab of just what is asked for.
            if (size > budget - held)
                size = sizeof(Slab) + bytes;
            if (size > budget - held)
                std::longjmp(bail, 1);
            auto* slab = static_cast<Slab*>(std::malloc(size));
            if (!slab)
                std::longjmp(bail, 1);
            slab->previous = slabs;
            slabs = slab;
            held += size;
            slabAt = reinterpret_cast<char*>(slab + 1);
            slabLeft = size - sizeof(Slab);
            nextSlab = std::min(kLargestSlab, nextSlab * 2);
        }
        void* out = slabAt;
        slabAt += bytes;
        slabLeft -= bytes;
        return out;
    }

    // Sizes are rounded up to steps of 16, with one more step as header: 20 bytes are class 2 and
    // take 48 from the slab, 1024 are class 64, and 1025 become a large block. Zero bytes still
    // get class 1, as a dropped payload must hold a list link. Jumps leave from here and from
    // fromSlab, so neither may own an object with a destructor.
    static void* allocate(void* userdata, std::size_t size)
    {
        auto* arena = static_cast<ParserArena*>(userdata);
        const std::size_t sizeClass = std::max<std::size_t>(1, (size + kGrain - 1) / kGrain);
        if (sizeClass <= kSmallClasses) {
            char* payload;
            if (Dropped* reused = arena->dropped[sizeClass]) {
                arena->dropped[sizeClass] = reused->next;
                payload = reinterpret_cast<char*>(reused);
            } else {
                payload = static_cast<char*>(arena->fromSlab(kGrain + sizeClass * kGrain)) + kGrain;
            }
            std::memcpy(payload - sizeof(std::size_t), &sizeClass, sizeof sizeClass);
            return payload;
        }
        // Compared in two steps, because sizeof(Large) + size could wrap around for a huge
        // request.
        if (size > arena->budget - arena->held || sizeof(Large) > arena->budget - arena->held - size)
            std::longjmp(arena->bail, 1);
        auto* block = static_cast<Large*>(std::malloc(sizeof(Large) + size));
        if (!block)
            std::longjmp(arena->bail, 1);
        block->previous = nullptr;
        block->next = arena->large;
        block->size = size;
        block->sizeClass = 0;
        if (arena->large)
            arena->large->previous = block;
        arena->large = block;
        arena->held += sizeof(Large) + size;
        return block + 1;
    }

    static void release(void* userdata, void* pointer)
    {
        if (!pointer)
            return;
        auto* arena = static_cast<ParserArena*>(userdata);
        std::size_t sizeClass;
        // One read serves both kinds: sizeClass is the last member of Large, right before the
        // payload, and allocate writes a small block's class at the same distance.
        std::memcpy(&sizeClass, static_cast<char*>(pointer) - sizeof(std::size_t), sizeof sizeClass);
        // A small block stays counted in `held`, as its slab does. Its first bytes become the list
        // link.
        if (sizeClass != 0) {
            auto* dropped = static_cast<Dropped*>(pointer);
            dropped->next = arena->dropped[sizeClass];
            arena->dropped[sizeClass] = dropped;
            return;
        }
        Large* block = static_cast<Large*>(pointer) - 1;
        if (block->previous)
            block->previous->next = block->next;
        else
            arena->large = block->next;
        if (block->next)
            block->next->previous = block->previous;
        arena->held -= sizeof(Large) + block->size;
        std::free(block);
    }
};

// No object with a destructor may live in this frame: the arena's jump lands here.
GumboOutput* parseInArena(ParserArena* arena, const GumboOptions* options, const char* data, std::size_t size)
{
    // setjmp answers 0 on the direct call and nonzero when the arena jumps back. The half-built
    // tree is then abandoned, and its memory waits for the arena's destructor.
    if (setjmp(arena->bail) != 0)
        return nullptr;
    return gumbo_parse_with_options(options, data, size);
}

}  // namespace

struct HtmlTree::Arena : ParserArena {};

// The markup goes into _html before the parse and must not change or move afterwards, as the nodes
// point into its bytes.
HtmlTree::HtmlTree(std::string html)
    : _html(std::move(html))
{
    if (!shapeFits(_html))
        return;
    _arena = std::make_unique<Arena>();
    _arena->budget = std::size_t(kHtmlParserBaseBytes) + std::size_t(kHtmlParserBytesPerInputByte) * _html.size();
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::release;
    // allocate and release cast the void pointer back to ParserArena*, so exactly that type must
    // go in.
    options.userdata = static_cast<ParserArena*>(_arena.get());
    options.max_errors = 0;  // the error list copies the open elements each time
    const GumboOutput* output = parseInArena(_arena.get(), &options, _html.data(), _html.size());
    // The arena frees the tree; the parser's own (recursive) release is not used.
    if (output && output->root && isHtmlElement(output->root))
        _root = output->root;
}

// Defined here, where Arena is complete; unique_ptr could not delete it from the header's forward
// declaration.
HtmlTree::~HtmlTree() = default;

// Both kinds keep their data in v.element. For other nodes that union member must not be read, so
// this is asked first.
bool isHtmlElement(const HtmlNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// `root` must be an element, since its v.element is read without a test; it is not itself passed
// to `visit`.
void walkHtmlBelow(const HtmlNode* root, const std::function<bool(const HtmlNode*)>& visit)
{
    // Each entry is a node and the index of its next child, so deep markup costs heap memory and
    // not call stack.
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{root, 0}};
    while (!stack.empty()) {
        auto& [node, index] = stack.back();
        const GumboVector& children = node->v.element.children;
        if (index >= children.length) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave
        // `node` and `index` dangling.
        const auto* child = static_cast<const GumboNode*>(children.data[index++]);
        if (visit(child) && isHtmlElement(child))
            stack.emplace_back(child, 0);
    }
}

QString htmlTextBelow(const HtmlNode* root, const std::function<bool(const HtmlNode*)>& skipped)
{
    // Texts are joined with nothing between them: <p>a</p><p>b</p> gives "ab". `skipped` is not
    // asked about `root`.
    std::string text;
    walkHtmlBelow(root, [&text, &skipped](const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE)
            text += node->v.text.text;
        return !(skipped && isHtmlElement(node) && skipped(node));
    });
    return QString::fromUtf8(text);
}

QString htmlTagName(const HtmlNode* element)
{
    const GumboElement& e = element->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(e.tag));
    // A copy, because the call trims the piece in place, from "<Foo x=1>" to "Foo".
    GumboStringPiece original = e.original_tag;
    gumbo_tag_from_original_text(&original);
    return QString::fromUtf8(original.data, qsizetype(original.length)).toLower();
}

// Gumbo ignores case in the attribute name. An attribute written without a value gives an empty
// string that is not null, so isNull tells it from an absent one.
QString htmlAttribute(const HtmlNode* element, const char* name)
{
    const GumboAttribute* attribute = gumbo_get_attribute(&element->v.element.attributes, name);
    if (!attribute)
        return QString();
    return QString::fromUtf8(attribute->value, qsizetype(std::strlen(attribute->value)));
}

// Empty groups are dropped, so a blank selector matches nothing. Only the type is lowered; ids and
// classes keep their case.
HtmlSelector::HtmlSelector(QStringView text)
{
    for (const QStringView group : text.split(u',')) {
        Chain chain;
        for (const QStringView part : group.split(u' ', Qt::SkipEmptyParts)) {
            Compound compound;
            // "a.bttn#x": the type up to the first "." or "#", then each piece.
            qsizetype i = 0;
            while (i < part.size() && part[i] != u'.' && part[i] != u'#')
                ++i;
            const std::string type = part.left(i).toString().toLower().toStdString();
            if (!type.empty() && type != "*") {
                // All names Gumbo does not know get the same number, GUMBO_TAG_UNKNOWN; the kept
                // text tells them apart in matchesCompound.
                compound.tag = int(gumbo_tagn_enum(type.data(), unsigned(type.size())));
                compound.type = type;
            }
            // For "a.bttn#x" this takes "bttn" as a class, then "x" as the id. Classes add up,
            // while a second id replaces the first.
            while (i < part.size()) {
                const QChar mark = part[i];
                qsizetype end = i + 1;
                while (end < part.size() && part[end] != u'.' && part[end] != u'#')
                    ++end;
                std::string name = part.mid(i + 1, end - i - 1).toString().toStdString();
                if (mark == u'#')
                    compound.id = std::move(name);
                else
                    compound.classes.push_back(std::move(name));
                i = end;
            }
            chain.push_back(std::move(compound));
        }
        if (!chain.empty())
            _groups.push_back(std::move(chain));
    }
}

namespace {

// Whether the space-separated `list` holds `word`.
bool htmlListHolds(const char* list, const std::string& word)
{
    // Compares whole words: looking for "btn" in "btn-lg btn", the first word differs in length
    // and the second fits.
    const std::size_t length = std::strlen(list);
    std::size_t i = 0;
    while (i < length) {
        while (i < length && isHtmlSpace(list[i]))
            ++i;
        std::size_t end = i;
        while (end < length && !isHtmlSpace(list[end]))
            ++end;
        if (end - i == word.size() && std::memcmp(list + i, word.data(), word.size()) == 0)
            return true;
        i = end;
    }
    return false;
}

}  // namespace

// The test shared by tree and path matching. What the compound leaves open is not asked; a null id
// or class list fails a compound that wants one.
bool HtmlSelector::matchesFacts(const Compound& compound, const HtmlElementFacts& facts)
{
    if (compound.tag >= 0 && facts.tag != compound.tag)
        return false;
    if (!compound.id.empty() && !(facts.id && compound.id == facts.id))
        return false;
    if (!compound.classes.empty()) {
        if (!facts.classes)
            return false;
        for (const std::string& wanted : compound.classes) {
            if (!htmlListHolds(facts.classes, wanted))
                return false;
        }
    }
    return true;
}

bool HtmlSelector::matchesCompound(const Compound& compound, const HtmlNode* element)
{
    const GumboElement& e = element->v.element;
    // Unknown elements share one tag number, so equal numbers prove nothing here and the written
    // names decide.
    if (compound.tag >= 0 && e.tag == GUMBO_TAG_UNKNOWN && int(e.tag) == compound.tag
        && htmlTagName(element).toStdString() != compound.type)
        return false;
    HtmlElementFacts facts;
    facts.tag = int(e.tag);
    if (!compound.id.empty()) {
        const GumboAttribute* id = gumbo_get_attribute(&e.attributes, "id");
        facts.id = id ? id->value : nullptr;
    }
    if (!compound.classes.empty()) {
        const GumboAttribute* classes = gumbo_get_attribute(&e.attributes, "class");
        facts.classes = classes ? classes->value : nullptr;
    }
    return matchesFacts(compound, facts);
}

bool HtmlSelector::matchesChain(const Chain& chain, const HtmlNode* element)
{
    // The rightmost compound must fit the element itself, the others its ancestors. For "#text
    // .alst a" the climb starts at the parent, looks for .alst, then goes on above it for #text.
    if (!matchesCompound(chain.back(), element))
        return false;
    // Descendant combinators only: the nearest ancestor that fits each
    // compound leftwards is as good as any further one.
    const GumboNode* at = element->parent;
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        // The document node on top is no element, so the kind is tested before matchesCompound
        // reads v.element.
        while (at && !(isHtmlElement(at) && matchesCompound(*it, at)))
            at = at->parent;
        if (!at)
            return false;
        at = at->parent;
    }
    return true;
}

bool HtmlSelector::matches(const HtmlNode* element) const
{
    for (const Chain& chain : _groups) {
        if (matchesChain(chain, element))
            return true;
    }
    return false;
}

bool HtmlSelector::matchesPath(std::span<const HtmlElementFacts> path) const
{
    if (path.empty())
        return false;
    for (const Chain& chain : _groups) {
        if (!matchesFacts(chain.back(), path.back()))
            continue;
        // As above: the nearest fitting ancestor for each compound leftwards.
        std::size_t at = path.size() - 1;
        bool whole = true;
        for (auto it = chain.rbegin() + 1; it != chain.rend() && whole; ++it) {
            // `at` counts the ancestors still to try, path[at - 1] being the nearest. For "#text
            // .alst a" on html, div#text, p.alst, a it starts at 3; path[2] fits .alst, path[1]
            // fits #text, and it ends at 1.
            while (at > 0 && !matchesFacts(*it, path[at - 1]))
                --at;
            if (at == 0)
                whole = false;
            else
                --at;
        }
        if (whole)
            return true;
    }
    return false;
}

bool HtmlSelector::picksOnly(int tag) const
{
    // all_of is true for an empty list, hence the first test. "div a, p a" gives true for the tag
    // of a; "div a, b" does not.
    return !_groups.empty() && std::all_of(_groups.begin(), _groups.end(),
                                           [tag](const Chain& chain) { return chain.back().tag == tag; });
}

std::vector<const HtmlNode*> HtmlSelector::all(const HtmlNode* root,
                                               const std::function<bool(const HtmlNode*)>& skipped) const
{
    // A match does not end the descent, so matches inside matches are listed too. Ancestors above
    // `root` also count, as matchesChain climbs past it.
    std::vector<const HtmlNode*> found;
    walkHtmlBelow(root, [&](const GumboNode* node) {
        if (!isHtmlElement(node))
            return false;
        if (skipped && skipped(node))
            return false;
        if (matches(node))
            found.push_back(node);
        return true;
    });
    return found;
}

const HtmlNode* HtmlSelector::first(const HtmlNode* root) const
{
    // The walk has no way to stop early, so after a find each further visit answers false and
    // nothing more is entered.
    const HtmlNode* found = nullptr;
    walkHtmlBelow(root, [&](const GumboNode* node) {
        if (found || !isHtmlElement(node))
            return false;
        if (matches(node))
            found = node;
        return !found;
    });
    return found;
}

}  // namespace kestu::booktext
