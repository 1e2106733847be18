/*
 * Picks the character format and line height for one block kind by one of two routes. A given base
 * style is passed through inlineDocBlockStyle and returned early; otherwise the format starts from
 * the skin's text colour and the kind adjusts it.
 */
#include "app/block_editor/doc_styles.h"

#include "app/spaces/markdown_lite.h"
#include "app/theme/theme.h"

namespace kestu {

DocLineStyle docLineStyle(const KestuSkin& skin, DocKind kind, const std::optional<QTextCharFormat>& base,
                          DocStyleUse use)
{
    if (base) {
        // Height 0 leaves the spacing to the font; `use` plays no part on this route.
        DocLineStyle derived{inlineDocBlockStyle(*base, kind), 0};
        // A base style without a colour takes the skin's text colour.
        if (!derived.format.hasProperty(QTextFormat::ForegroundBrush))
            derived.format.setForeground(skin.text);
        return derived;
    }
    DocLineStyle style;
    style.format.setForeground(skin.text);
    setFontSize(style.format, 16);
    style.lineHeight = 1.45;
    auto sized = [&](qreal size, int weight, qreal lineHeight) {
        setFontSize(style.format, size);
        style.format.setFontWeight(weight);
        style.lineHeight = lineHeight;
    };
    // Kinds without a case keep the 16 px base. An h1 line comes to 26 × 1.25 = 32.5 px.
    switch (kind) {
    case DocKind::h1:
        sized(26, QFont::ExtraBold, 1.25);
        break;
    case DocKind::h2:
        sized(21, QFont::Bold, 1.3);
        break;
    case DocKind::h3:
        sized(17, QFont::Bold, 1.35);
        break;
    case DocKind::quote:
        style.format.setForeground(skin.subtext);
        style.format.setFontItalic(true);
        break;
    case DocKind::callout:
        if (use == DocStyleUse::reader)
            setFontSize(style.format, 15);
        else
            style.format.setFontWeight(QFont::Medium);
        break;
    default:
        break;
    }
    return style;
}

}  // namespace kestu
