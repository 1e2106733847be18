// Reading the XML of books and Word documents with pugixml: no DTD is
// processed and no entity expanded beyond the five of XML and numeric
// references, which are decoded here so that a number outside Unicode gives
// U+FFFD. White-space-only text is kept, since it separates words.
#pragma once

#include <cstddef>

#include <QtCore/QString>

#include <pugixml.hpp>

namespace kestu::xmltext {

// Parses UTF-8 `data` into `document`; throws std::runtime_error with the
// parser's description when it is not well-formed.
void load(pugi::xml_document& document, const char* data, std::size_t size);

// A text or attribute value with its character references decoded.
QString value(const char* raw);
// All text and CDATA below `node`, joined without separators.
QString textOf(const pugi::xml_node& node);
// The part of a qualified name after its first ":" (the whole name without one).
const char* localName(const char* name);

// Document order over the elements below `root` (not `root` itself), without
// recursion, so that nesting depth costs no stack.
template <class Visit>
void forEachElementBelow(const pugi::xml_node& root, Visit visit)
{
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
        if (node.type() == pugi::node_element)
            visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling())
            node = node.parent();
        if (node == root)
            break;
        node = node.next_sibling();
    }
}

}  // namespace kestu::xmltext
