// Document block markup: the stored text form of page and task bodies,
// presentation text boxes, notes and saved tasks. One block per line, close
// to common markdown; inline marks inside a block are markdown_lite's.
//
// The format has no escaping: a paragraph that begins like a marker reads
// back as that kind. Other clients store and read the same form.
#pragma once

#include <cstdint>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QTextCharFormat>

namespace kestu {

enum class DocKind { paragraph, h1, h2, h3, bullet, numbered, check, quote, divider, media, callout };

struct DocBlock {
    DocKind kind = DocKind::paragraph;
    QString text;                               // inline text; empty for divider and media
    bool done = false;                          // a ticked check item
    std::optional<std::uint64_t> attachmentId;  // the attachment a media line shows
    QString name;                               // the attachment's display name

    bool operator==(const DocBlock&) const = default;
};

// Reads the markup. Without `preserveBlankLines` (documents, tasks) blank lines
// only separate blocks; with it (text boxes, notes, saved tasks) every line is
// a block and paragraphs keep their spaces.
QList<DocBlock> parseDocBlocks(const QString& source, bool preserveBlankLines = false);

// Writes the markup; numbered items are renumbered from 1 in every run.
QString serializeDocBlocks(const QList<DocBlock>& blocks, bool preserveBlankLines = false);

// The kind that a whole line typed in an editor stands for ("# ", "- ", "1. ",
// "[ ] ", "---" ...), or none.
std::optional<DocKind> kindForTypedMarker(const QString& line);

// The text style of a block of that kind, derived from a base style.
QTextCharFormat inlineDocBlockStyle(const QTextCharFormat& style, DocKind kind);

// The attachment ids of the media blocks, in block order, repeats kept.
QList<std::uint64_t> docAttachmentIds(const QList<DocBlock>& blocks);

}  // namespace kestu
