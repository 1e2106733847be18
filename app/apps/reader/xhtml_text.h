// The paragraphs of an (X)HTML chapter, read with an HTML5 parser.
#pragma once

#include <cstdint>

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu::booktext {

// Markup nested deeper than this, or a tag with more attributes, is not
// given to the HTML parser (its work grows with the square of both): the
// chapter is read by stripTags instead.
inline constexpr int kMaxHtmlNesting = 512;
inline constexpr int kMaxHtmlAttributes = 256;
// Formatting elements left open are re-opened by the parser for every later
// block; more than this many is not given to it either.
inline constexpr int kMaxHtmlOpenFormatting = 64;
// The parser's memory for one chapter: this much, plus a multiple of the text.
inline constexpr std::int64_t kHtmlParserBaseBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t kHtmlParserBytesPerInputByte = 32;

// Block texts (p, h1-h6, li, blockquote, div, section, figcaption, dd, dt,
// td), collapsed; the whole text when there are no blocks; stripTags when the
// HTML parser cannot take the text.
QStringList xhtmlParagraphs(const QString& text);
// Tags replaced by line breaks (script and style dropped with their content),
// references decoded, lines collapsed; runs in linear time.
QStringList stripTags(const QString& text);

}  // namespace kestu::booktext
