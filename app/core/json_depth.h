// How deep JSON text nests, counted before parsing so that a hostile file
// cannot make a parser recurse.
#pragma once

#include <QtCore/QByteArray>

namespace kestu {

// The deepest nesting of arrays and objects in `text`, skipping strings; the
// count stops as soon as it passes `limit`.
int jsonNestingDepth(const QByteArray& text, int limit);

}  // namespace kestu
