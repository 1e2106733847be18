#include "app/apps/reader/xhtml_text.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <gumbo.h>

#include "app/apps/reader/book_text.h"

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

bool isVoid(std::string_view name)
{
    return isOneOf(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "input",
                          "keygen", "link", "menuitem", "meta", "param", "source", "track", "wbr"});
}

bool isRawText(std::string_view name)
{
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

bool isFormatting(std::string_view name)
{
    return isOneOf(name,
                   {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});
}

// Case-insensitive search for `needle` (lower case) from `from`.
std::size_t findLower(const std::string& text, std::string_view needle, std::size_t from)
{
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
    std::vector<std::string> open;
    std::unordered_map<std::string, int> openFormatting;
    int formattingCount = 0;
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string::npos) {
        if (html.compare(i, 4, "<!--") == 0) {
            const auto close = html.find("-->", i + 4);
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
        i = p;
        if (endTag) {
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
        if (isFormatting(name)) {
            ++openFormatting[name];
            if (++formattingCount > kMaxHtmlOpenFormatting)
                return false;
        }
        if (selfClosing || isVoid(name))
            continue;
        if (isRawText(name)) {
            const auto close = findLower(html, "</" + name, i);
            if (close == std::string::npos)
                return true;
            i = close;
            continue;
        }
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
struct ParserArena {
    struct Block {
        Block* previous;
        Block* next;
        std::size_t size;
        std::size_t padding;  // keeps the payload 16-byte aligned
    };

    std::jmp_buf bail;
    std::size_t used = 0;
    std::size_t budget = 0;
    Block* blocks = nullptr;

    ParserArena() = default;
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;
    ~ParserArena()
    {
        while (blocks) {
            Block* next = blocks->next;
            std::free(blocks);
            blocks = next;
        }
    }

    static void* allocate(void* userdata, std::size_t size)
    {
        auto* arena = static_cast<ParserArena*>(userdata);
        if (size > arena->budget - arena->used)
            std::longjmp(arena->bail, 1);
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (!block)
            std::longjmp(arena->bail, 1);
        block->previous = nullptr;
        block->next = arena->blocks;
        block->size = size;
        if (arena->blocks)
            arena->blocks->previous = block;
        arena->blocks = block;
        arena->used += size;
        return block + 1;
    }

    static void release(void* userdata, void* pointer)
    {
        if (!pointer)
            return;
        auto* arena = static_cast<ParserArena*>(userdata);
        Block* block = static_cast<Block*>(pointer) - 1;
        if (block->previous)
            block->previous->next = block->next;
        else
            arena->blocks = block->next;
        if (block->next)
            block->next->previous = block->previous;
        arena->used -= block->size;
        std::free(block);
    }
};

// No object with a destructor may live in this frame: the arena's jump lands here.
GumboOutput* parseInArena(ParserArena* arena, const GumboOptions* options, const char* data, std::size_t size)
{
    if (setjmp(arena->bail) != 0)
        return nullptr;
    return gumbo_parse_with_options(options, data, size);
}

// ---- Reading the tree ----

bool isElement(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

bool isBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_TD:
        return true;
    default:
        return false;
    }
}

bool isSkipped(GumboTag tag)
{
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NAV || tag == GUMBO_TAG_HEAD;
}

// Document order below `root`, without recursion: `visit` is given every
// node and answers whether to go into it.
template <class Visit>
void walkBelow(const GumboNode* root, Visit visit)
{
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{root, 0}};
    while (!stack.empty()) {
        auto& [node, index] = stack.back();
        const GumboVector& children = node->v.element.children;
        if (index >= children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(children.data[index++]);
        if (visit(child) && isElement(child))
            stack.emplace_back(child, 0);
    }
}

QString textBelow(const GumboNode* root)
{
    std::string text;
    walkBelow(root, [&text](const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE)
            text += node->v.text.text;
        return true;
    });
    return QString::fromUtf8(text);
}

bool hasBlockChild(const GumboNode* element)
{
    const GumboVector& children = element->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isElement(child) && isBlock(child->v.element.tag))
            return true;
    }
    return false;
}

// Descends through containers and takes each innermost block whole; loose
// text beside blocks is not taken.
void collectBlocks(const GumboNode* root, QStringList& out)
{
    walkBelow(root, [&out](const GumboNode* node) {
        if (!isElement(node) || isSkipped(node->v.element.tag))
            return false;
        if (!isBlock(node->v.element.tag) || hasBlockChild(node))
            return true;
        const QString text = collapse(textBelow(node));
        if (!text.isEmpty())
            out.append(text);
        return false;
    });
}

const GumboNode* childWithTag(const GumboNode* element, GumboTag tag)
{
    const GumboVector& children = element->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isElement(child) && child->v.element.tag == tag)
            return child;
    }
    return nullptr;
}

}  // namespace

QStringList xhtmlParagraphs(const QString& text)
{
    const std::string html = text.toStdString();
    if (!shapeFits(html))
        return stripTags(text);

    ParserArena arena;
    arena.budget = std::size_t(kHtmlParserBaseBytes) + std::size_t(kHtmlParserBytesPerInputByte) * html.size();
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParserArena::allocate;
    options.deallocator = &ParserArena::release;
    options.userdata = &arena;
    options.max_errors = 0;  // the error list copies the open elements each time
    const GumboOutput* output = parseInArena(&arena, &options, html.data(), html.size());
    if (!output)
        return stripTags(text);
    // The arena frees the tree; the parser's own (recursive) release is not used.

    const GumboNode* root = output->root;
    if (!root || !isElement(root))
        return {};
    if (const GumboNode* body = childWithTag(root, GUMBO_TAG_BODY))
        root = body;
    QStringList paragraphs;
    collectBlocks(root, paragraphs);
    if (!paragraphs.isEmpty())
        return paragraphs;
    const QString whole = collapse(textBelow(root));
    if (!whole.isEmpty())
        paragraphs.append(whole);
    return paragraphs;
}

QStringList stripTags(const QString& text)
{
    // 1. script and style elements with their content: "<script" or
    // "<style", anything up to ">", then the first matching close tag.
    // Once a close tag is known to be absent from some point on, later
    // openings are not searched again, which keeps this linear.
    const QStringView all(text);
    QString kept;
    kept.reserve(text.size());
    qsizetype copied = 0;
    qsizetype noCloseFrom[2] = {text.size() + 1, text.size() + 1};  // script, style
    static const QString names[2] = {QStringLiteral("script"), QStringLiteral("style")};
    qsizetype nextGt = -1;
    qsizetype i = 0;
    while ((i = text.indexOf(u'<', i)) >= 0) {
        int which = -1;
        for (int k = 0; k < 2; ++k) {
            if (all.mid(i + 1, names[k].size()).compare(names[k], Qt::CaseInsensitive) == 0)
                which = k;
        }
        if (which < 0) {
            ++i;
            continue;
        }
        // The next ">" is remembered: openings before it share it.
        const qsizetype searchFrom = i + 1 + names[which].size();
        if (nextGt < searchFrom)
            nextGt = text.indexOf(u'>', searchFrom);
        if (nextGt < 0)
            break;  // no ">" follows: nothing further can match
        const qsizetype openEnd = nextGt;
        qsizetype close = -1;
        if (openEnd + 1 < noCloseFrom[which]) {
            close = text.indexOf(QStringLiteral("</") + names[which] + u'>', openEnd + 1, Qt::CaseInsensitive);
            if (close < 0)
                noCloseFrom[which] = openEnd + 1;
        }
        if (close < 0) {
            ++i;
            continue;
        }
        kept.append(all.mid(copied, i - copied));
        i = copied = close + names[which].size() + 3;
    }
    kept.append(all.mid(copied));

    // 2. every other tag ("<", at least one character other than ">", then
    // ">") becomes a line break.
    QString lines;
    lines.reserve(kept.size());
    qsizetype from = 0;
    while (from < kept.size()) {
        const qsizetype open = kept.indexOf(u'<', from);
        const qsizetype close = open < 0 ? -1 : kept.indexOf(u'>', open + 1);
        if (open < 0 || close < 0) {
            lines.append(QStringView(kept).mid(from));
            break;
        }
        if (close == open + 1) {  // "<>" is not a tag
            lines.append(QStringView(kept).mid(from, close - from));
            from = close;
            continue;
        }
        lines.append(QStringView(kept).mid(from, open - from));
        lines.append(u'\n');
        from = close + 1;
    }

    // 3. references decoded, each line collapsed, empty lines dropped.
    QStringList out;
    for (const auto line : QStringView(lines).split(u'\n')) {
        const QString clean = collapse(decodeEntities(line.toString()));
        if (!clean.isEmpty())
            out.append(clean);
    }
    return out;
}

}  // namespace kestu::booktext
