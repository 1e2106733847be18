// The type of document lines in the editor and the reader: their own sizes
// on a page, or sizes derived from an embedder's base style.
#pragma once

#include <optional>

#include <QtGui/QTextCharFormat>

#include "app/spaces/doc_blocks.h"

namespace kestu {

class KestuSkin;

struct DocLineStyle {
    QTextCharFormat format;  // font size in pixels, weight, colour
    qreal lineHeight = 0;  // times the font size; 0: the font's own
};

// Where the two differ: the reader sets callouts smaller, the editor a
// little heavier.
enum class DocStyleUse { editor, reader };

// The page style of a kind (text colour, 16 px, line height 1.45 as the
// base), or `inlineDocBlockStyle` of the base style when one is given.
DocLineStyle docLineStyle(const KestuSkin& skin, DocKind kind, const std::optional<QTextCharFormat>& base,
                          DocStyleUse use);

}  // namespace kestu
