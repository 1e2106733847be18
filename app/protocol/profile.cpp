/*
 * Turns page, search, video-position and document messages into the values the client acts on, and
 * builds a few requests. The functions keep no state between calls; they share only constant
 * tables and patterns. Words from the server pass through small word tables with a fallback, so an
 * unknown word still gives a value. keepsVideoPosition shapes what videoPositionToSave sends, and
 * serverVideoPosition decides on the way back whether the stored position replaces the local one.
 * Book formats rest on one table: formatName reads it by value, formatOf by text, and the document
 * helpers build on formatOf.
 */
#include "app/protocol/profile.h"

#include <array>

#include <QtCore/QRegularExpression>

#include "app/protocol/chat.h"
#include "app/protocol/word_table.h"
#include "kestu_profile.pb.h"

namespace kestu {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

const Profile* pageOf(const ProfileResponse& reply)
{
    // Both checks are needed: reading an unset profile would give an empty default message that
    // looks like a real page. The pointer leads into `reply` and must not outlive it.
    return reply.found() && reply.has_profile() ? &reply.profile() : nullptr;
}

QString pageTitle(const Profile& page) { return page.title().empty() ? text(page.handle()) : text(page.title()); }

bool isSpacePage(const Profile& page) { return isSpace(page.kind()); }

DirectAccess directAccessOf(std::string_view word)
{
    static constexpr std::array<WordEntry<DirectAccess>, 3> table{{
        {"request", DirectAccess::request},
        {"pending", DirectAccess::pending},
        {"closed", DirectAccess::closed},
    }};
    return wordToValue(word, table, DirectAccess::message);
}

DirectPrivacy directPrivacyOf(std::string_view word)
{
    static constexpr std::array<WordEntry<DirectPrivacy>, 4> table{{
        {"everyone", DirectPrivacy::everyone},
        {"following", DirectPrivacy::following},
        {"request", DirectPrivacy::request},
        {"nobody", DirectPrivacy::nobody},
    }};
    // An empty word is a setting that was not made and counts as everyone; without this check it
    // would fall to `other` with the unknown words.
    if (word.empty())
        return DirectPrivacy::everyone;
    return wordToValue(word, table, DirectPrivacy::other);
}

std::vector<std::string> pageTagsOf(const QString& field)
{
    // A run of blanks and commas is one separator. Letter case and duplicates are kept: "red,
    // Blue,,red" gives "red", "Blue", "red".
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    std::vector<std::string> tags;
    for (const QString& piece : field.split(separators, Qt::SkipEmptyParts))
        tags.push_back(piece.toStdString());
    return tags;
}

std::string newSectionId(std::int64_t nowMicros) { return std::to_string(nowMicros); }

bool contentSettingsSaved(const ProfileContent& sent, const ProfileContent& returned)
{
    return sent.wall_guests() == returned.wall_guests() && sent.show_work_reviews() == returned.show_work_reviews();
}

UpdateProfileRequest roomRenameRequest(std::uint64_t roomId, const QString& name)
{
    UpdateProfileRequest request;
    request.set_chat_id(roomId);
    request.set_name(name.trimmed().toStdString());
    return request;
}

SearchOpen searchOpenOf(const SearchResult& result)
{
    // The kind decides before the bot flag is read, so the flag matters only for a "user" result.
    if (result.kind() != "user")
        return SearchOpen::chat;
    return result.bot() ? SearchOpen::directChat : SearchOpen::page;
}

const SearchResult* resultForHandle(const google::protobuf::RepeatedPtrField<SearchResult>& results,
                                    const QString& handle)
{
    for (const SearchResult& result : results) {
        // Only letter case is evened out; an "@" in front is not cut off, so `handle` must have
        // the form the results use. The returned pointer leads into `results`.
        if (text(result.handle()).compare(handle, Qt::CaseInsensitive) == 0)
            return &result;
    }
    return nullptr;
}

bool keepsVideoPosition(std::uint64_t positionMs, std::uint64_t durationMs)
{
    if (positionMs < kMinKeptPositionMs)
        return false;
    // A duration of 0 counts as unknown and keeps the position. The margin is added to the
    // position because subtracting it from an unsigned duration under 2000 would wrap. With a
    // duration of 10000, 7999 is kept and 8000 is dropped.
    return durationMs == 0 || positionMs + kEndMarginMs < durationMs;
}

SaveVideoPosition videoPositionToSave(std::uint64_t attachmentId, std::uint64_t positionMs, std::uint64_t durationMs)
{
    SaveVideoPosition save;
    save.set_attachment_id(attachmentId);
    const bool keep = keepsVideoPosition(positionMs, durationMs);
    save.set_position_ms(keep ? positionMs : 0);
    save.set_finished(!keep);
    return save;
}

std::optional<std::uint64_t> serverVideoPosition(const VideoPositionResponse& reply, std::int64_t localUpdatedAt)
{
    // Equal times keep the local position, so both times must use the same unit. A stored position
    // of 0 is still returned as a value, which differs from none.
    if (reply.updated_at() <= 0 || reply.updated_at() <= localUpdatedAt)
        return std::nullopt;
    return reply.position_ms();
}

namespace {

struct ProfileFormatName {
    BookFormat format;
    QLatin1String word;  // also the file extension
    QLatin1String mime;
};

const std::array<ProfileFormatName, 6> kProfileFormats{{
    {BookFormat::txt, QLatin1String("txt"), QLatin1String("text/plain")},
    {BookFormat::fb2, QLatin1String("fb2"), QLatin1String()},
    {BookFormat::epub, QLatin1String("epub"), QLatin1String("application/epub+zip")},
    {BookFormat::docx, QLatin1String("docx"),
     QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
    {BookFormat::doc, QLatin1String("doc"), QLatin1String("application/msword")},
    {BookFormat::pdf, QLatin1String("pdf"), QLatin1String("application/pdf")},
}};

// "type/subtype" made of token characters, parameters cut off.
bool profileLooksLikeMime(const QString& text)
{
    static const QRegularExpression mime(QStringLiteral("^[a-z0-9!#$&^_.+-]+/[a-z0-9!#$&^_.+-]+$"));
    return mime.match(text).hasMatch();
}

}  // namespace

QString formatName(BookFormat format)
{
    for (const ProfileFormatName& entry : kProfileFormats) {
        // The fallback word also survives the way back: formatOf finds no format in "unsupported"
        // and returns that same value.
        if (entry.format == format)
            return entry.word;
    }
    return QStringLiteral("unsupported");
}

BookFormat formatOf(const QString& text)
{
    const QString t = text.trimmed().toLower();
    // Cutting the parameters lets "text/plain; charset=utf-8" match the table as "text/plain".
    const QString mime = t.section(QLatin1Char(';'), 0, 0).trimmed();
    for (const ProfileFormatName& entry : kProfileFormats) {
        // The empty MIME of fb2 must be skipped, or an empty text would be taken for an fb2 file.
        if (t == entry.word || (!entry.mime.isEmpty() && mime == entry.mime))
            return entry.format;
    }
    // A file name counts by its last extension only: "republic.docx" is a
    // Word file although it mentions epub.
    const QString name = t.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    // Folders are cut off first, so a dot in a folder name is no extension: "my.books/readme" has
    // none.
    if (name.contains(QLatin1Char('.'))) {
        const QString extension = name.section(QLatin1Char('.'), -1);
        for (const ProfileFormatName& entry : kProfileFormats) {
            if (extension == entry.word)
                return entry.format;
        }
    }
    // Variants missing from the table are caught here, such as "application/x-pdf". The shape test
    // keeps a plain word like "pdf-notes" from counting.
    if (profileLooksLikeMime(mime)) {
        if (mime.contains(u"epub"))
            return BookFormat::epub;
        if (mime.contains(u"pdf"))
            return BookFormat::pdf;
    }
    return BookFormat::unsupported;
}

bool isReadable(const QString& fileName, const QString& mimeType)
{
    return formatOf(fileName) != BookFormat::unsupported || formatOf(mimeType) != BookFormat::unsupported;
}

BookFormat documentFormatOf(const Document& document)
{
    const BookFormat byName = formatOf(text(document.filename()));
    if (byName != BookFormat::unsupported)
        return byName;
    return formatOf(text(document.format()));
}

std::string shelfKeyOf(const Document& document) { return "doc:" + std::to_string(document.id()); }

bool takesServerPosition(const Document& document, std::uint64_t localLastRead, std::uint64_t localAddedAt)
{
    // A last reading of 0 means never read, so the adding time stands in. With 0 and an adding
    // time of 100, a server time of 150 wins, while 100 does not.
    const std::uint64_t own = localLastRead != 0 ? localLastRead : localAddedAt;
    return document.opened_at() > own;
}

}  // namespace kestu
