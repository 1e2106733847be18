// Rules around the page, search, music, video-position and document messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QString>
#include <google/protobuf/repeated_field.h>

namespace kestu {
class Document;
class Profile;
class ProfileContent;
class ProfileResponse;
class SaveVideoPosition;
class SearchResult;
class UpdateProfileRequest;
class VideoPositionResponse;

// --- Pages --------------------------------------------------------------------
// The page of a reply; none when the server found none, even if it sent one.
const Profile* pageOf(const ProfileResponse& reply);

// The name a page shows: its title, else its @-name.
QString pageTitle(const Profile& page);

// A page of a community, work space or shop opens the space.
bool isSpacePage(const Profile& page);

// Whether the viewer may write to this person.
enum class DirectAccess { message, request, pending, closed };
DirectAccess directAccessOf(std::string_view word);

// Who may start a direct chat with a person; empty is everyone.
enum class DirectPrivacy { everyone, following, request, nobody, other };
DirectPrivacy directPrivacyOf(std::string_view word);

// A page's tags as sent: the field split at white space and commas, empty
// pieces dropped.
std::vector<std::string> pageTagsOf(const QString& field);

// A new section of a page is keyed by the current time in microseconds.
std::string newSectionId(std::int64_t nowMicros);

// The server kept the wall and review settings that were sent.
bool contentSettingsSaved(const ProfileContent& sent, const ProfileContent& returned);

// Renaming a room sends only the room and its new (trimmed) name; every other
// field keeps its empty value.
UpdateProfileRequest roomRenameRequest(std::uint64_t roomId, const QString& name);

// --- Search -------------------------------------------------------------------
// Opening a result: a person's page, a direct chat with a bot, or the chat.
enum class SearchOpen { page, directChat, chat };
SearchOpen searchOpenOf(const SearchResult& result);

// The result that an "@" link to `handle` opens: the first whose handle
// equals it, ignoring case.
const SearchResult* resultForHandle(const google::protobuf::RepeatedPtrField<SearchResult>& results,
                                    const QString& handle);

// --- Video positions ------------------------------------------------------------
// A position under 3 s or within the last 2 s of the video is dropped: it is
// sent as finished with position 0.
inline constexpr std::uint64_t kMinKeptPositionMs = 3000;
inline constexpr std::uint64_t kEndMarginMs = 2000;
bool keepsVideoPosition(std::uint64_t positionMs, std::uint64_t durationMs);
SaveVideoPosition videoPositionToSave(std::uint64_t attachmentId, std::uint64_t positionMs, std::uint64_t durationMs);

// The stored position to resume from: only a stored one (updatedAt above 0)
// that is newer than the local one.
std::optional<std::uint64_t> serverVideoPosition(const VideoPositionResponse& reply, std::int64_t localUpdatedAt);

// --- Reader documents -------------------------------------------------------------
// The name of a value is its text form everywhere (stored shelf, file
// extensions, the document store's "format").
enum class BookFormat { txt, fb2, epub, pdf, docx, doc, unsupported };

QString formatName(BookFormat format);
// The format named by a file name (its last extension), a bare extension or
// a MIME type; only a MIME type counts by mentioning "epub" or "pdf".
BookFormat formatOf(const QString& text);
// Whether the reader opens a file of this name or MIME type.
bool isReadable(const QString& fileName, const QString& mimeType);

// The file name decides first; the `format` field (a name or a MIME type)
// only when the name gives no format the reader reads.
BookFormat documentFormatOf(const Document& document);

// The shelf's key of a server document.
std::string shelfKeyOf(const Document& document);

// A shelf entry takes the server's reading position when the server's last
// reading is later than the entry's own (or than its adding, when never read).
bool takesServerPosition(const Document& document, std::uint64_t localLastRead, std::uint64_t localAddedAt);

}  // namespace kestu
