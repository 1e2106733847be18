#include "app/apps/reader/xhtml_text.h"

#include <vector>

#include <gumbo.h>

#include "app/apps/reader/book_text.h"
#include "app/apps/reader/html_tree.h"

namespace kestu::booktext {

namespace {

// ---- Reading the tree ----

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

bool hasBlockChild(const GumboNode* element)
{
    const GumboVector& children = element->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (isHtmlElement(child) && isBlock(child->v.element.tag))
            return true;
    }
    return false;
}

// Descends through containers and takes each innermost block whole; loose
// text beside blocks is not taken.
void collectBlocks(const GumboNode* root, QStringList& out)
{
    walkHtmlBelow(root, [&out](const GumboNode* node) {
        if (!isHtmlElement(node) || isSkipped(node->v.element.tag))
            return false;
        if (!isBlock(node->v.element.tag) || hasBlockChild(node))
            return true;
        const QString text = collapse(htmlTextBelow(node));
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
        if (isHtmlElement(child) && child->v.element.tag == tag)
            return child;
    }
    return nullptr;
}

}  // namespace

QStringList xhtmlParagraphs(const QString& text)
{
    const HtmlTree tree(text.toStdString());
    if (!tree.root())
        return stripTags(text);

    const GumboNode* root = tree.root();
    if (const GumboNode* body = childWithTag(root, GUMBO_TAG_BODY))
        root = body;
    QStringList paragraphs;
    collectBlocks(root, paragraphs);
    if (!paragraphs.isEmpty())
        return paragraphs;
    const QString whole = collapse(htmlTextBelow(root));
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
