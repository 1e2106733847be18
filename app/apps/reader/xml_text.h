// Reading the XML of books and Word documents with pugixml: no DTD is
// processed and no entity expanded beyond the five of XML and numeric
// references, which are decoded here so that a number outside Unicode gives
// U+FFFD. White-space-only text is kept, since it separates words.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QString>

#include <pugixml.hpp>

namespace kestu::xmltext {

// Parses UTF-8 `data` into `document`; throws std::runtime_error with the
// parser's description when it is not well-formed.
void load(pugi::xml_document& document, const char* data, std::size_t size);

// A text or attribute value with its character references decoded.
QString value(const char* raw);
// Appends a text or CDATA node's value; other nodes add nothing.
void appendText(QString& out, const pugi::xml_node& node);
// All text and CDATA below `node`, joined without separators.
QString textOf(const pugi::xml_node& node);
// The part of a qualified name after its first ":" (the whole name without one).
const char* localName(const char* name);

// Document order over the nodes below `root` (not `root` itself), without
// recursion, so that nesting depth costs no stack.
template <class Visit>
void forEachNodeBelow(const pugi::xml_node& root, Visit visit)
{
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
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

template <class Visit>
void forEachElementBelow(const pugi::xml_node& root, Visit visit)
{
    forEachNodeBelow(root, [&visit](const pugi::xml_node& node) {
        if (node.type() == pugi::node_element)
            visit(node);
    });
}

// Document order over the elements below `root`, with a state per element
// whose children are being walked, on a stack of its own. `enter(element,
// parentState)` gives the element's state, or none to pass over its
// children; `leave(state)` is called once its children are done, and last
// for `rootState`.
template <class State, class Enter, class Leave>
void walkElements(const pugi::xml_node& root, State rootState, Enter enter, Leave leave)
{
    std::vector<std::pair<pugi::xml_node, State>> stack;
    stack.emplace_back(root.first_child(), std::move(rootState));
    while (!stack.empty()) {
        auto& [next, state] = stack.back();
        if (!next) {
            leave(state);
            stack.pop_back();
            continue;
        }
        const pugi::xml_node element = next;
        next = element.next_sibling();
        if (element.type() != pugi::node_element)
            continue;
        std::optional<State> childState = enter(element, state);  // may not touch the stack
        if (childState)
            stack.emplace_back(element.first_child(), std::move(*childState));
    }
}

}  // namespace kestu::xmltext
