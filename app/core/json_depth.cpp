/*
 * Scans the text once with a counter and two string flags, without recursion and without checking
 * that the JSON is valid.
 */
#include "app/core/json_depth.h"

#include <algorithm>

namespace kestu {

int jsonNestingDepth(const QByteArray& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so \" does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // For [{"a":[1]}] the depth reaches 3; with a limit of 2 the third opener returns 3 at
            // once.
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace kestu
