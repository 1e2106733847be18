/*
 * Reads the markup once from left to right and gathers the href and text of the matching "a"
 * elements, keeping a stack of open elements in place of a tree. LinkScan::run cuts the input at
 * "<": text goes to text(), tags go through readTag to dispatch, which steps through the document
 * modes and pushes or pops the stack. A picked link joins the result at its start tag, and text
 * met while it is open is added to that last entry. Markup the scan does not follow throws, and
 * htmlLinksIn turns that into an empty optional. Beside the stack, a second record of open tags
 * and a node count follow the full parser's limits.
 */
#include "app/apps/reader/html_links.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <gumbo.h>

#include "app/apps/reader/html_tree.h"
#include "app/apps/reader/xhtml_text.h"

namespace kestu::booktext {

namespace {

// The pass gives up by throwing this; nothing it made is kept.
struct LinkScanGaveUp {};

[[noreturn]] void linkScanGiveUp() { throw LinkScanGaveUp(); }

// A vertical tab is not in this set, so linkAppendDecoded takes it for a control character and
// gives up.
bool linkIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool linkIsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool linkIsDigit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through untouched.
char linkLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Only `text` is lowered. `lower` must already be lower-case, as an upper-case letter in it would
// match nothing.
bool linkSameLower(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (linkLower(text[i]) != lower[i])
            return false;
    }
    return true;
}

bool linkTagIn(GumboTag tag, std::initializer_list<GumboTag> tags)
{
    for (const GumboTag candidate : tags) {
        if (tag == candidate)
            return true;
    }
    return false;
}

// Elements that close an open paragraph and end at their own end tag.
bool linkIsBlock(GumboTag tag)
{
    return linkTagIn(tag, {GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER,
                       GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_FIELDSET, GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER,
                       GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_SECTION, GUMBO_TAG_UL, GUMBO_TAG_PRE});
}

// Relies on Gumbo numbering H1 to H6 in a row.
bool linkIsHeading(GumboTag tag) { return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6; }

// The HTML5 rules reopen these when something else closes them, which is why pop() treats them
// apart. A tag left out of every list, such as "nobr", gives up in bodyStart.
bool linkIsFormatting(GumboTag tag)
{
    return linkTagIn(tag, {GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT,
                       GUMBO_TAG_I, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT,
                       GUMBO_TAG_U});
}

// Inline elements with no rules of their own.
bool linkIsOrdinary(GumboTag tag)
{
    return linkTagIn(tag, {GUMBO_TAG_SPAN, GUMBO_TAG_ABBR, GUMBO_TAG_ACRONYM, GUMBO_TAG_BDO, GUMBO_TAG_CITE,
                       GUMBO_TAG_DFN, GUMBO_TAG_KBD, GUMBO_TAG_LABEL, GUMBO_TAG_Q, GUMBO_TAG_SAMP, GUMBO_TAG_SUB,
                       GUMBO_TAG_SUP, GUMBO_TAG_VAR, GUMBO_TAG_INS, GUMBO_TAG_DEL});
}

// Of the elements the pass keeps open, those the parsing rules call special.
bool linkIsSpecial(GumboTag tag)
{
    return linkIsBlock(tag) || linkIsHeading(tag)
           || linkTagIn(tag, {GUMBO_TAG_HTML, GUMBO_TAG_BODY, GUMBO_TAG_HEAD, GUMBO_TAG_P, GUMBO_TAG_LI, GUMBO_TAG_DD,
                          GUMBO_TAG_DT, GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TITLE});
}

bool linkIsImpliedEnd(GumboTag tag) { return linkTagIn(tag, {GUMBO_TAG_P, GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT}); }

// The named references the pass resolves; any other gives up.
struct LinkNamedReference {
    std::string_view name;  // with its ";"
    char32_t point;
};
// Names are compared as prefixes, with exact case and the semicolon: "&lt;b" uses up "lt;" and
// leaves "b", while "&lt b" and "&LT;" give up. The closing ";" also keeps one name from being the
// start of another, so the order of entries does not matter.
constexpr std::array<LinkNamedReference, 20> kLinkNamedReferences = {{
    {"amp;", U'&'},         {"lt;", U'<'},          {"gt;", U'>'},          {"quot;", U'"'},
    {"apos;", U'\''},       {"nbsp;", U'\u00A0'},   {"shy;", U'\u00AD'},    {"copy;", U'\u00A9'},
    {"laquo;", U'\u00AB'},  {"raquo;", U'\u00BB'},  {"middot;", U'\u00B7'}, {"ndash;", U'\u2013'},
    {"mdash;", U'\u2014'},  {"lsquo;", U'\u2018'},  {"rsquo;", U'\u2019'},  {"ldquo;", U'\u201C'},
    {"rdquo;", U'\u201D'},  {"bdquo;", U'\u201E'},  {"hellip;", U'\u2026'}, {"sect;", U'\u00A7'},
}};

// Does no checking of its own; linkPlainPoint keeps surrogates and values past 0x10FFFF out for
// numeric references. U+00A0 takes the two-byte branch: 0xC0 | 2 and 0x80 | 0x20 give the bytes C2
// A0.
void linkAppendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out.push_back(char(point));
    } else if (point < 0x800) {
        out.push_back(char(0xC0 | (point >> 6)));
        out.push_back(char(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(char(0xE0 | (point >> 12)));
        out.push_back(char(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (point & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (point >> 18)));
        out.push_back(char(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (point & 0x3F)));
    }
}

// A numeric reference's value, when it stands for itself under the parsing
// rules (no replacement table, no error that changes it).
bool linkPlainPoint(std::uint32_t point)
{
    // Tabs, line feeds and other controls fall through to false, so "&#10;" gives up. So do 0x7F
    // to 0x9F, some of which HTML5 replaces by other characters, and the surrogates between 0xD7FF
    // and 0xE000.
    if (point >= 0x20 && point <= 0x7E)
        return true;
    if (point >= 0xA0 && point <= 0xD7FF)
        return !(point >= 0xFDD0 && point <= 0xFDEF);
    // The mask catches the last two points of each plane, which are noncharacters: 0x1FFFF &
    // 0xFFFE is 0xFFFE, and so is 0x1FFFE & 0xFFFE.
    if (point >= 0xE000 && point <= 0x10FFFF)
        return !(point >= 0xFDD0 && point <= 0xFDEF) && (point & 0xFFFE) != 0xFFFE;
    return false;
}

// `raw` with its character references resolved and, in text, line ends as
// the parser reads them (CR LF and CR as LF). Gives up on what it does not
// resolve, and on a CR in an attribute.
void linkAppendDecoded(std::string& out, std::string_view raw, bool attribute = false)
{
    std::size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\r') {
            if (attribute)
                linkScanGiveUp();
            out.push_back('\n');
            // CR LF is consumed as a pair, so "a\r\nb" yields one line feed and not two.
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and all
        // non-ASCII text would look like control characters.
        if (static_cast<unsigned char>(c) < 0x20 && !linkIsSpace(c))
            linkScanGiveUp();
        if (c == 0x7F)
            linkScanGiveUp();
        if (c != '&') {
            // The plain run up to the next mark that needs a look, appended whole.
            std::size_t end = i + 1;
            // The marks that stop the run must be the same ones the checks above handle, so that
            // the next turn deals with them. The byte at `i` has already passed those checks, so
            // each run moves on by at least one byte.
            while (end < raw.size()) {
                const auto next = static_cast<unsigned char>(raw[end]);
                if (next == '&' || next == '\r' || next == 0x7F || (next < 0x20 && !linkIsSpace(char(next))))
                    break;
                ++end;
            }
            out.append(raw.substr(i, end - i));
            i = end;
            continue;
        }
        const std::string_view rest = raw.substr(i + 1);
        // "a & b" keeps its ampersand here, but "AT&T" does not get this treatment: the "T" looks
        // like the start of a name, and the lookup below decides.
        if (rest.empty() || !(linkIsAlpha(rest[0]) || linkIsDigit(rest[0]) || rest[0] == '#')) {
            out.push_back('&');  // a lone ampersand stands for itself
            ++i;
            continue;
        }
        if (rest[0] == '#') {
            const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            std::size_t k = hex ? 2 : 1;
            std::uint32_t point = 0;
            std::size_t digits = 0;
            // Eight digits are as many as fit the 32-bit value: eight hex digits reach at most
            // 0xFFFFFFFF. With a ninth digit the loop stops on a digit instead of ";", and the
            // check below gives up.
            for (; k < rest.size() && digits < 8; ++k, ++digits) {
                const char d = rest[k];
                int value;
                if (linkIsDigit(d))
                    value = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    value = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    value = d - 'A' + 10;
                else
                    break;
                point = point * (hex ? 16 : 10) + std::uint32_t(value);
            }
            if (digits == 0 || k >= rest.size() || rest[k] != ';' || !linkPlainPoint(point))
                linkScanGiveUp();
            linkAppendUtf8(out, point);
            // `k` is the index of ";" within `rest`, which starts after the "&". For "&#65;" it is
            // 3, so `i` moves by 5, the whole reference.
            i += 1 + k + 1;
            continue;
        }
        bool resolved = false;
        for (const LinkNamedReference& reference : kLinkNamedReferences) {
            if (rest.substr(0, reference.name.size()) == reference.name) {
                linkAppendUtf8(out, reference.point);
                i += 1 + reference.name.size();
                resolved = true;
                break;
            }
        }
        // An unescaped query such as "?a=1&b=2" ends here as well, because "b=2" starts like a
        // name and is not in the table. In a picked link's href that abandons the page.
        if (!resolved)
            linkScanGiveUp();
    }
}

// Both views point into the input and are still undecoded. Only id, class and href values are
// decoded later, so an odd reference in another attribute does not make the pass give up. An
// attribute written without "=" has an empty value.
struct LinkRawAttribute {
    std::string_view name;  // as written
    std::string_view value;
};

struct LinkTag {
    bool end = false;
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    std::vector<LinkRawAttribute> attributes;
    // What the parser's memory guard sees: the last mark before ">" was "/".
    bool slashLast = false;

    // The first of the attributes with this (lower-case) name.
    const LinkRawAttribute* attribute(std::string_view lower) const
    {
        // HTML5 drops a repeated attribute, so the first one counts: id="a" id="b" gives "a".
        for (const LinkRawAttribute& candidate : attributes) {
            if (linkSameLower(candidate.name, lower))
                return &candidate;
        }
        return nullptr;
    }
};

// Holds decoded copies, since the selector is handed zero-terminated strings. The two flags tell a
// missing attribute from an empty one. `classes` is the whole class value, not split into names.
struct LinkOpenElement {
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    bool hasId = false;
    bool hasClasses = false;
    std::string id;
    std::string classes;
};

// Modes are entered in this order and none is gone back to. Even "</body>" leaves the scan in
// inBody.
enum class LinkMode { beforeHtml, beforeHead, inHead, afterHead, inBody };

// Made for a single run, as run() moves the links out and the position stays at the end. It keeps
// a view of the markup and a reference to the selector, so both must outlive it. While
// `_linkDepth` is set, `_links.back()` is the link being read.
class LinkScan {
public:
    LinkScan(std::string_view html, const HtmlSelector& selector)
        : _html(html)
        , _selector(selector)
    {
        _open.reserve(64);
        // The allowance grows with the page, and so does the number of nodes that counted()
        // accepts.
        _budget = std::size_t(kHtmlParserBaseBytes) + std::size_t(kHtmlParserBytesPerInputByte) * html.size();
    }

    std::vector<HtmlLink> run()
    {
        // text() does not move `_at`; it is set to the "<" here, and markup() must then move past
        // at least one character or the loop would not end. In "a<b>c", text gets "a", markup
        // reads "<b>", and the next turn finds no "<" and ends after "c".
        while (_at < _html.size()) {
            const std::size_t lt = _html.find('<', _at);
            const std::size_t textEnd = lt == std::string_view::npos ? _html.size() : lt;
            if (textEnd > _at)
                text(_html.substr(_at, textEnd - _at));
            if (lt == std::string_view::npos)
                break;
            _at = lt;
            markup();
        }
        return std::move(_links);
    }

private:
    // ---- Tokens ----

    void markup()
    {
        const std::string_view rest = _html.substr(_at);
        // A "<" as the very last character cannot open anything, so it is text.
        if (rest.size() < 2) {
            text(rest);
            _at = _html.size();
            return;
        }
        const char next = rest[1];
        if (next == '!') {
            declaration(rest);
            return;
        }
        if (next == '/') {
            if (rest.size() < 3 || !linkIsAlpha(rest[2]))
                linkScanGiveUp();
            _at += 2;
            readTag(_tag, true);
            dispatch(_tag);
            return;
        }
        if (linkIsAlpha(next)) {
            _at += 1;
            readTag(_tag, false);
            dispatch(_tag);
            return;
        }
        // An XML declaration at the top of a page is enough to end up here.
        if (next == '?')
            linkScanGiveUp();
        // "<" before anything else is text.
        text(rest.substr(0, 1));
        // Only the "<" itself is consumed. "a < b" reaches text() as "a ", "<" and " b", which
        // join up again in the link's text.
        _at += 1;
    }

    void declaration(std::string_view rest)
    {
        if (rest.substr(0, 4) == "<!--") {
            // Only the plain form: "<!-->" and "<!--->" end at once, "--!>" ends too.
            if (rest.size() > 4 && rest[4] == '>')
                linkScanGiveUp();
            if (rest.size() > 5 && rest[4] == '-' && rest[5] == '>')
                linkScanGiveUp();
            // The search starts after the opening "<!--", so its own dashes cannot be taken for
            // part of the end.
            const std::size_t close = rest.find("-->", 4);
            if (close == std::string_view::npos)
                linkScanGiveUp();
            if (rest.substr(4, close - 4).find("--!") != std::string_view::npos)
                linkScanGiveUp();
            _at += close + 3;
            return;
        }
        // The doctype's content can be skipped: in tree building it decides only whether a table
        // closes a paragraph, and tables give up. Nine is the length of "<!doctype".
        if (rest.size() >= 9 && linkSameLower(rest.substr(2, 7), "doctype")) {
            const std::size_t close = rest.find('>');
            if (close == std::string_view::npos)
                linkScanGiveUp();
            _at += close + 1;
            return;
        }
        linkScanGiveUp();
    }

    // From the tag name on; `_at` ends past its ">".
    // Into `tag`, whose attribute list is reused from tag to tag.
    void readTag(LinkTag& tag, bool end)
    {
        tag.end = end;
        tag.slashLast = false;
        tag.attributes.clear();
        std::size_t p = _at;
        const std::size_t nameStart = p;
        while (p < _html.size() && !linkIsSpace(_html[p]) && _html[p] != '/' && _html[p] != '>')
            ++p;
        const std::string_view name = _html.substr(nameStart, p - nameStart);
        // The zeroed buffer holds names of up to 15 characters and a closing zero; a longer name
        // gives up before anything is copied.
        std::array<char, 16> lowered{};
        if (name.size() >= lowered.size())
            linkScanGiveUp();
        for (std::size_t k = 0; k < name.size(); ++k)
            lowered[k] = linkLower(name[k]);
        tag.tag = gumbo_tagn_enum(lowered.data(), unsigned(name.size()));
        // A custom element such as "<my-card>" ends the pass here, wherever it stands in the page.
        if (tag.tag == GUMBO_TAG_UNKNOWN)
            linkScanGiveUp();
        // Each turn takes one attribute, one "/" or the closing ">". Input that ends inside a tag
        // gives up.
        for (;;) {
            while (p < _html.size() && linkIsSpace(_html[p]))
                ++p;
            if (p >= _html.size())
                linkScanGiveUp();
            const char c = _html[p];
            if (c == '>') {
                _at = p + 1;
                break;
            }
            if (c == '/') {
                tag.slashLast = true;
                ++p;
                continue;
            }
            // An attribute after the slash takes the mark back: "<br />" counts as ending in a
            // slash, "<a / id=x>" does not.
            tag.slashLast = false;
            if (c == '=' || c == '"' || c == '\'' || c == '<')
                linkScanGiveUp();
            const std::size_t attributeStart = p;
            while (p < _html.size() && !linkIsSpace(_html[p]) && _html[p] != '/' && _html[p] != '>'
                   && _html[p] != '=') {
                if (_html[p] == '"' || _html[p] == '\'' || _html[p] == '<')
                    linkScanGiveUp();
                ++p;
            }
            LinkRawAttribute attribute{_html.substr(attributeStart, p - attributeStart), {}};
            // `q` looks past spaces for a "=", so "a = 1" is one attribute. Without a "=", `p`
            // stays at the end of the name and the next word is read as an attribute of its own.
            std::size_t q = p;
            while (q < _html.size() && linkIsSpace(_html[q]))
                ++q;
            if (q < _html.size() && _html[q] == '=') {
                ++q;
                while (q < _html.size() && linkIsSpace(_html[q]))
                    ++q;
                if (q >= _html.size() || _html[q] == '>')
                    linkScanGiveUp();
                const char quote = _html[q];
                if (quote == '"' || quote == '\'') {
                    // The search runs to the matching quote, so a ">" or "<" inside a quoted
                    // value, as in title="a > b", does not end the tag.
                    const std::size_t close = _html.find(quote, q + 1);
                    if (close == std::string_view::npos)
                        linkScanGiveUp();
                    attribute.value = _html.substr(q + 1, close - q - 1);
                    p = close + 1;
                } else {
                    // A "/" does not end an unquoted value: "<a href=/x/>" has the value "/x/",
                    // and its last slash also sets `slashLast`.
                    const std::size_t valueStart = q;
                    while (q < _html.size() && !linkIsSpace(_html[q]) && _html[q] != '>') {
                        const char v = _html[q];
                        if (v == '"' || v == '\'' || v == '<' || v == '=' || v == '`')
                            linkScanGiveUp();
                        ++q;
                    }
                    attribute.value = _html.substr(valueStart, q - valueStart);
                    // The guard counts the last mark, which may be a "/" ending the value.
                    tag.slashLast = !attribute.value.empty() && attribute.value.back() == '/';
                    p = q;
                }
            }
            tag.attributes.push_back(attribute);
            // The guard counts names and unquoted values; half its limit is safe.
            if (tag.attributes.size() * 2 + 2 > std::size_t(kMaxHtmlAttributes))
                linkScanGiveUp();
        }
    }

    // The text of a script, style or title element, up to its end tag.
    void rawText(GumboTag tag, bool references)
    {
        // Called with the element already pushed and `_at` at the first character of its content.
        // Tags inside the content are skipped as text until the matching end tag; without one the
        // pass gives up.
        const char* name = gumbo_normalized_tagname(tag);
        const std::size_t length = std::strlen(name);
        std::size_t from = _at;
        for (;;) {
            const std::size_t close = _html.find("</", from);
            if (close == std::string_view::npos)
                linkScanGiveUp();
            const std::size_t after = close + 2 + length;
            if (after < _html.size() && linkSameLower(_html.substr(close + 2, length), name)) {
                // "</titles>" inside a title matches the first five letters and gives up here. Any
                // other "</" is part of the content, and the search goes on behind it.
                if (!linkIsSpace(_html[after]) && _html[after] != '/' && _html[after] != '>')
                    linkScanGiveUp();
                const std::string_view content = _html.substr(_at, close - _at);
                // After "<!--" a script enters HTML5's escaped states, in which the next
                // "</script>" does not have to end it.
                if (tag == GUMBO_TAG_SCRIPT && content.find("<!--") != std::string_view::npos)
                    linkScanGiveUp();
                if (!content.empty()) {
                    counted();
                    if (collecting()) {
                        // Script or style text inside a picked link counts as its text too. Both
                        // branches go through the decoder, because line ends are normalised in raw
                        // text as well.
                        if (references)
                            linkAppendDecoded(_links.back().text, content);
                        else
                            linkAppendDecoded(_links.back().text, escapeFree(content));
                    }
                }
                _at = close + 2;
                // A separate tag, because the callers up to dispatch still hold a reference to
                // `_tag`.
                LinkTag end;
                readTag(end, true);
                // This end tag does not pass through dispatch, so the guard is told about it here;
                // dispatch already showed it the start tag.
                shapeSees(end);
                pop(true);
                return;
            }
            from = close + 2;
        }
    }

    // Raw text holds no references: an "&" in it must not be read as one.
    std::string_view escapeFree(std::string_view content)
    {
        if (content.find('&') != std::string_view::npos)
            linkScanGiveUp();
        return content;
    }

    // ---- The memory guard of the full parser, followed so its answer is the same ----

    void shapeSees(const LinkTag& tag)
    {
        // An end tag cuts `_shape` back to the nearest tag of that kind, or changes nothing if
        // there is none. This is not the `_open` stack: it knows no implied ends, so "<p>a<p>b"
        // leaves two paragraphs here and one in `_open`.
        if (tag.end) {
            for (std::size_t k = _shape.size(); k-- > 0;) {
                if (_shape[k] != tag.tag)
                    continue;
                _shape.resize(k);
                break;
            }
            // The check above zero keeps stray end tags from driving the counters negative.
            if (linkIsFormatting(tag.tag) && _shapeFormatting[tag.tag] > 0) {
                --_shapeFormatting[tag.tag];
                --_shapeFormattingCount;
            }
            return;
        }
        if (linkIsFormatting(tag.tag)) {
            ++_shapeFormatting[tag.tag];
            // The margin of 8 makes the pass give up before the limit itself is reached: it stops
            // when the count is 7 short of kMaxHtmlOpenFormatting. The nesting check below has the
            // same margin.
            if (++_shapeFormattingCount + 8 > kMaxHtmlOpenFormatting)
                linkScanGiveUp();
        }
        const bool voidOrRaw = linkTagIn(tag.tag, {GUMBO_TAG_BR, GUMBO_TAG_IMG, GUMBO_TAG_WBR, GUMBO_TAG_INPUT,
                                               GUMBO_TAG_HR, GUMBO_TAG_META, GUMBO_TAG_LINK, GUMBO_TAG_BASE,
                                               GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_TITLE});
        // A "<div/>" adds no nesting here, yet bodyStart still pushes it on `_open`, since HTML5
        // ignores the slash on such elements. Formatting tags have already been counted by now,
        // slash or not.
        if (tag.slashLast || voidOrRaw)
            return;
        _shape.push_back(tag.tag);
        if (_shape.size() + 8 > std::size_t(kMaxHtmlNesting))
            linkScanGiveUp();
    }

    // The full parser's memory runs out on pages of many tiny nodes; such a
    // page goes to it, so it fails there as it would.
    void counted()
    {
        // Called for start tags, their attributes, text runs and implied elements. The pass gives
        // up once these, at kBytesPerNode each, exceed half of `_budget`.
        if (++_nodes * kBytesPerNode > _budget / 2)
            linkScanGiveUp();
    }

    // ---- Tree building, for the subset of markup the pass follows ----

    void dispatch(const LinkTag& tag)
    {
        shapeSees(tag);
        if (!tag.end) {
            counted();
            for (std::size_t k = 0; k < tag.attributes.size(); ++k)
                counted();
        }
        // `continue` takes the same tag again in the next mode. A page that starts with "<div>"
        // gets an implied html and head, closes the head, gets an implied body, and only then
        // hands the div to bodyStart.
        for (;;) {
            switch (_mode) {
            case LinkMode::beforeHtml:
                if (!tag.end && tag.tag == GUMBO_TAG_HTML) {
                    push(tag);
                    _mode = LinkMode::beforeHead;
                    return;
                }
                if (tag.end)
                    linkScanGiveUp();
                pushImplied(GUMBO_TAG_HTML);
                _mode = LinkMode::beforeHead;
                continue;
            case LinkMode::beforeHead:
                if (!tag.end && tag.tag == GUMBO_TAG_HEAD) {
                    push(tag);
                    _mode = LinkMode::inHead;
                    return;
                }
                if (tag.end || tag.tag == GUMBO_TAG_HTML)
                    linkScanGiveUp();
                pushImplied(GUMBO_TAG_HEAD);
                _mode = LinkMode::inHead;
                continue;
            case LinkMode::inHead:
                if (tag.end) {
                    if (tag.tag != GUMBO_TAG_HEAD)
                        linkScanGiveUp();
                    pop(false);
                    _mode = LinkMode::afterHead;
                    return;
                }
                if (headContent(tag))
                    return;
                if (tag.tag == GUMBO_TAG_HEAD)
                    return;
                if (tag.tag == GUMBO_TAG_HTML)
                    linkScanGiveUp();
                pop(false);
                _mode = LinkMode::afterHead;
                continue;
            case LinkMode::afterHead:
                if (tag.end)
                    linkScanGiveUp();
                if (tag.tag == GUMBO_TAG_BODY) {
                    push(tag);
                    _mode = LinkMode::inBody;
                    return;
                }
                if (tag.tag == GUMBO_TAG_HEAD)
                    return;
                if (headContent(tag))
                    return;
                if (tag.tag == GUMBO_TAG_HTML)
                    linkScanGiveUp();
                pushImplied(GUMBO_TAG_BODY);
                _mode = LinkMode::inBody;
                continue;
            case LinkMode::inBody:
                if (tag.end)
                    bodyEnd(tag.tag);
                else
                    bodyStart(tag);
                return;
            }
        }
    }

    // Elements of the head; their place matters to no link, only their text does.
    bool headContent(const LinkTag& tag)
    {
        // True means the tag is fully dealt with. For script, style and title that includes the
        // content and end tag, so `_at` is already behind them; meta, link and base have no
        // content and open nothing.
        switch (tag.tag) {
        case GUMBO_TAG_META:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_BASE:
            return true;
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TITLE:
            push(tag);
            rawText(tag.tag, tag.tag == GUMBO_TAG_TITLE);
            return true;
        default:
            return false;
        }
    }

    void bodyStart(const LinkTag& tag)
    {
        const GumboTag t = tag.tag;
        if (t == GUMBO_TAG_HEAD)
            return;
        if (headContent(tag))
            return;
        if (t == GUMBO_TAG_P || linkIsBlock(t)) {
            // The open paragraph has to go before the push: in "<p>a<div>b" the div stands beside
            // the paragraph, not in it, and a selector's path must show that.
            closeParagraph();
            push(tag);
            if (t == GUMBO_TAG_PRE)
                skipFirstNewline();
            return;
        }
        if (linkIsHeading(t)) {
            closeParagraph();
            // Checked after closeParagraph, which can uncover a heading: in "<h1><p>a<h2>" the h1
            // is on top only once the paragraph is gone.
            if (linkIsHeading(current()))
                linkScanGiveUp();
            push(tag);
            return;
        }
        if (t == GUMBO_TAG_LI || t == GUMBO_TAG_DD || t == GUMBO_TAG_DT) {
            const auto ends = [t](GumboTag open) {
                return t == GUMBO_TAG_LI ? open == GUMBO_TAG_LI : (open == GUMBO_TAG_DD || open == GUMBO_TAG_DT);
            };
            // A new item closes the one before it: in "<ul><li>a<li>b" the walk finds the first li
            // and pops it. In "<li><ul><li>" it stops at the ul, so the outer item stays open.
            // Address, div and p do not stop it, so "<li><div>a<li>" still closes the first li.
            for (std::size_t k = _open.size(); k-- > 0;) {
                const GumboTag open = _open[k].tag;
                if (ends(open)) {
                    impliedEnds(open);
                    popThrough(k);
                    break;
                }
                if (linkIsSpecial(open) && open != GUMBO_TAG_ADDRESS && open != GUMBO_TAG_DIV && open != GUMBO_TAG_P)
                    break;
            }
            closeParagraph();
            push(tag);
            return;
        }
        if (t == GUMBO_TAG_A) {
            // A link inside a link is mended by the parser's adoption rules.
            if (_openLinks > 0)
                linkScanGiveUp();
            push(tag);
            ++_openLinks;
            // Must follow the push, since the path given to the selector ends with the link
            // itself.
            startLinkIfPicked(tag);
            return;
        }
        if (linkIsFormatting(t) || linkIsOrdinary(t)) {
            push(tag);
            return;
        }
        // These open nothing and add no text; an image's alt is not part of a link's text.
        if (linkTagIn(t, {GUMBO_TAG_BR, GUMBO_TAG_IMG, GUMBO_TAG_WBR, GUMBO_TAG_INPUT}))
            return;
        if (t == GUMBO_TAG_HR) {
            closeParagraph();
            return;
        }
        // Tables and forms end here, and so does a second html or body tag, which under HTML5
        // would add its attributes to the element already open.
        linkScanGiveUp();
    }

    void bodyEnd(GumboTag t)
    {
        if (t == GUMBO_TAG_BODY || t == GUMBO_TAG_HTML)
            return;  // what follows still goes into the open elements
        if (t == GUMBO_TAG_P) {
            const std::optional<std::size_t> at = openAt([](GumboTag open) { return open == GUMBO_TAG_P; });
            if (!at)
                linkScanGiveUp();  // the parser makes an empty paragraph here
            impliedEnds(GUMBO_TAG_P);
            popThrough(*at);
            return;
        }
        if (linkIsBlock(t) || t == GUMBO_TAG_DD || t == GUMBO_TAG_DT) {
            const std::optional<std::size_t> at = openAt([t](GumboTag open) { return open == t; });
            if (!at)
                return;
            impliedEnds(t);
            popThrough(*at);
            return;
        }
        if (t == GUMBO_TAG_LI) {
            std::optional<std::size_t> at;
            // A list bounds the search: in "<li><ul></li>" the ul is met first, so the end tag is
            // ignored and the outer item stays open.
            for (std::size_t k = _open.size(); k-- > 0;) {
                if (_open[k].tag == GUMBO_TAG_LI) {
                    at = k;
                    break;
                }
                if (_open[k].tag == GUMBO_TAG_OL || _open[k].tag == GUMBO_TAG_UL)
                    break;
            }
            if (!at)
                return;
            impliedEnds(GUMBO_TAG_LI);
            popThrough(*at);
            return;
        }
        if (linkIsHeading(t)) {
            if (!openAt([](GumboTag open) { return linkIsHeading(open); }))
                return;
            // GUMBO_TAG_UNKNOWN spares none of the implied ends, so paragraphs and items left open
            // in the heading are closed first. An end tag of another level, as in "<h1>a</h2>",
            // then fails the check and gives up.
            impliedEnds(GUMBO_TAG_UNKNOWN);
            if (current() != t)
                linkScanGiveUp();
            pop(true);
            return;
        }
        if (linkIsFormatting(t)) {
            // The end tag has to meet its own element on top. In "<b><i></b>" the i is on top and
            // b is open below it, so the pass gives up; a "</b>" with no b open is ignored. This
            // is the one place where `_openLinks` goes down.
            if (current() == t) {
                if (t == GUMBO_TAG_A)
                    --_openLinks;
                pop(true);
                return;
            }
            if (openAt([t](GumboTag open) { return open == t; }))
                linkScanGiveUp();  // misnested: the adoption rules rebuild it
            return;
        }
        if (linkIsOrdinary(t)) {
            // A special element shields what lies below it: the end tag in "<span><div></span>" is
            // ignored. In "<span><b></span>" the walk reaches the span, but popping the b on the
            // way gives up.
            for (std::size_t k = _open.size(); k-- > 0;) {
                if (_open[k].tag == t) {
                    popThrough(k);
                    return;
                }
                if (linkIsSpecial(_open[k].tag))
                    return;
            }
            return;
        }
        linkScanGiveUp();
    }

    // ---- The stack of open elements ----

    GumboTag current() const { return _open.empty() ? GUMBO_TAG_UNKNOWN : _open.back().tag; }

    template <typename Fits>
    std::optional<std::size_t> openAt(Fits fits) const
    {
        // Searches from the top, so the innermost fit is returned. No scope limits are checked:
        // the elements that set them under HTML5, such as tables, buttons and objects, give up at
        // their start tags and do not get onto the stack.
        for (std::size_t k = _open.size(); k-- > 0;) {
            if (fits(_open[k].tag))
                return k;
        }
        return std::nullopt;
    }

    void push(const LinkTag& tag)
    {
        LinkOpenElement element;
        element.tag = tag.tag;
        // Decoded for every pushed element, since each may be an ancestor of a later link that the
        // selector tests. An id or class that cannot be decoded therefore gives up even when no
        // link is near.
        if (const LinkRawAttribute* id = tag.attribute("id")) {
            element.hasId = true;
            linkAppendDecoded(element.id, id->value, true);
        }
        if (const LinkRawAttribute* classes = tag.attribute("class")) {
            element.hasClasses = true;
            linkAppendDecoded(element.classes, classes->value, true);
        }
        _open.push_back(std::move(element));
    }

    void pushImplied(GumboTag tag)
    {
        // dispatch counts only tags that are written out, so implied elements are counted here.
        counted();
        LinkOpenElement element;
        element.tag = tag;
        _open.push_back(std::move(element));
    }

    // `own`: the element ends at its own end tag. A formatting element closed
    // by anything else is rebuilt by the parser later on, which the pass does not do.
    void pop(bool own)
    {
        if (!own && linkIsFormatting(_open.back().tag))
            linkScanGiveUp();
        // Text collecting stops when the picked link itself leaves the stack. With html, body and
        // a open, the link's depth is 2; popping it finds size 3 minus 1 equal to 2 and clears the
        // depth.
        if (_linkDepth && *_linkDepth == _open.size() - 1)
            _linkDepth.reset();
        _open.pop_back();
    }

    void popThrough(std::size_t index)
    {
        // Everything above `index` closes without its own end tag. With five open and index 2,
        // elements 4 and 3 go with pop(false), which gives up on formatting ones, and 2 goes with
        // pop(true).
        while (_open.size() > index + 1)
            pop(false);
        pop(true);
    }

    void impliedEnds(GumboTag except)
    {
        // Stops at the first element that is not p, li, dd or dt, or at `except`, which the caller
        // then closes itself.
        while (!_open.empty() && linkIsImpliedEnd(current()) && current() != except)
            pop(false);
    }

    void closeParagraph()
    {
        // A paragraph with formatting still open in it, as in "<p><b>a<p>", gives up in
        // popThrough. With no open paragraph nothing happens.
        if (const std::optional<std::size_t> at = openAt([](GumboTag open) { return open == GUMBO_TAG_P; })) {
            impliedEnds(GUMBO_TAG_P);
            popThrough(*at);
        }
    }

    void skipFirstNewline()
    {
        // HTML5 drops a line feed right after "<pre>", so "<pre>\nA" holds just "A". A CR in that
        // place is left to the full parser.
        if (_at < _html.size() && _html[_at] == '\r')
            linkScanGiveUp();
        if (_at < _html.size() && _html[_at] == '\n')
            ++_at;
    }

    // ---- Links ----

    bool collecting() const { return _linkDepth.has_value(); }

    void startLinkIfPicked(const LinkTag& tag)
    {
        _path.clear();
        for (const LinkOpenElement& open : _open) {
            // The path runs from the root to the link. Its pointers lead into the strings held by
            // `_open`, so it has to be used before the stack changes, and it is rebuilt for each
            // link. A null pointer stands for a missing attribute.
            _path.push_back({int(open.tag), open.hasId ? open.id.c_str() : nullptr,
                             open.hasClasses ? open.classes.c_str() : nullptr});
        }
        if (!_selector.matchesPath(_path))
            return;
        HtmlLink link;
        // `hasHref` tells "<a>" from "<a href=''>"; both leave `href` empty.
        if (const LinkRawAttribute* href = tag.attribute("href")) {
            link.hasHref = true;
            linkAppendDecoded(link.href, href->value, true);
        }
        _links.push_back(std::move(link));
        _linkDepth = _open.size() - 1;
    }

    void text(std::string_view run)
    {
        // White space ahead of the body is dropped, which costs no link any text, as links open
        // only in the body. Anything else opens the body first: "  Hi" at the start of a page
        // becomes "Hi" inside an implied body.
        if (_mode != LinkMode::inBody) {
            std::size_t k = 0;
            while (k < run.size() && linkIsSpace(run[k]))
                ++k;
            if (k == run.size())
                return;
            ensureBody();
            run = run.substr(k);
        }
        counted();
        // Text outside a picked link is not decoded, so an unresolved reference there does not
        // make the pass give up.
        if (collecting())
            linkAppendDecoded(_links.back().text, run);
    }

    void ensureBody()
    {
        // Each step sets the mode the next one tests, so the scan reaches inBody from whichever
        // mode it is in. The steps must match the ones dispatch takes for a tag that implies the
        // body.
        if (_mode == LinkMode::beforeHtml) {
            pushImplied(GUMBO_TAG_HTML);
            _mode = LinkMode::beforeHead;
        }
        if (_mode == LinkMode::beforeHead) {
            pushImplied(GUMBO_TAG_HEAD);
            _mode = LinkMode::inHead;
        }
        if (_mode == LinkMode::inHead) {
            pop(false);
            _mode = LinkMode::afterHead;
        }
        if (_mode == LinkMode::afterHead) {
            pushImplied(GUMBO_TAG_BODY);
            _mode = LinkMode::inBody;
        }
    }

    // What the full parser holds for a small node or an attribute, with
    // room to spare: its memory runs out on pages of fewer than about 6
    // bytes a node, the pass leaves them pages of fewer than about 13.
    static constexpr std::size_t kBytesPerNode = 256;

    std::string_view _html;
    const HtmlSelector& _selector;
    // Kept as a member so that the attribute list keeps its storage from tag to tag.
    LinkTag _tag;
    std::size_t _at = 0;
    LinkMode _mode = LinkMode::beforeHtml;
    std::vector<LinkOpenElement> _open;
    std::vector<HtmlElementFacts> _path;
    // Stays at 0 or 1, since a second link inside an open one gives up.
    int _openLinks = 0;
    std::optional<std::size_t> _linkDepth;  // where the picked link being read stands
    std::vector<HtmlLink> _links;
    std::vector<GumboTag> _shape;
    // Indexed by the tag's value, hence one place more than the last value.
    std::array<int, GUMBO_TAG_LAST + 1> _shapeFormatting{};
    int _shapeFormattingCount = 0;
    std::size_t _nodes = 0;
    std::size_t _budget = 0;
};

}  // namespace

std::optional<std::vector<HtmlLink>> htmlLinksIn(std::string_view html, const HtmlSelector& selector)
{
    // The scan considers nothing but "a" elements, so a selector that could pick others would lose
    // matches.
    if (!selector.picksOnly(int(GUMBO_TAG_A)))
        return std::nullopt;
    // A leading byte order mark is read by the parser as text.
    if (html.substr(0, 3) == "\xEF\xBB\xBF")
        return std::nullopt;
    try {
        // An empty list means the page was followed to its end and nothing matched; an empty
        // optional means the caller has to use the full parser. Only the pass's own signal is
        // caught, so other exceptions, such as a failed allocation, go on to the caller.
        return LinkScan(html, selector).run();
    } catch (const LinkScanGaveUp&) {
        return std::nullopt;
    }
}

}  // namespace kestu::booktext
