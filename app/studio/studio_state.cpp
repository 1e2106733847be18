/*
 * Turns the studio's working state into the JSON a draft is saved as, and fills a state again from
 * that JSON. On the way out, paths of media are wrapped as file marks through StudioDraft; on the
 * way in, both marks and plain strings become paths again. The content check decides whether there
 * is anything to save and under which mode, so it drives the snapshot. Reading is strict for the
 * fields it requires, throwing StudioStateUnreadable with the key at fault, and lenient for those
 * a draft may lack. The mode names double as stored keys and values, which ties both directions
 * together.
 */
#include "app/studio/studio_state.h"

#include <QtCore/QFileInfo>

#include "app/protocol/post.h"
#include "app/studio/studio_draft.h"

namespace kestu {

namespace {

using Json = nlohmann::ordered_json;

// The order in which modes are tried when the current one is empty. With the current mode rec
// empty and both a story caption and an article present, the snapshot is saved as story, because
// story comes before article here.
constexpr StudioMode kStudioContentOrder[] = {StudioMode::post, StudioMode::story, StudioMode::article,
                                              StudioMode::rec};

Json studioFileList(const QStringList& files)
{
    Json list = Json::array();
    for (const QString& file : files)
        list.push_back(StudioDraft::file(file));
    return list;
}

// No file becomes an explicit null, so the key is still present in the snapshot;
// studioOptionalPath reads that null back as no value.
Json studioOptionalFile(const std::optional<QString>& file)
{
    return file ? StudioDraft::file(*file) : Json();
}

// The story's GIF and the montage's clips and sound are media of the work
// like its photo: marked as files, saving copies them into the draft (the
// GIF tab's GIF and the camera's takes live in folders swept after a day).
// Reading back turns marks left in a snapshot not yet written into paths.
void markOne(Json& holder, const char* key, bool mark)
{
    // A missing key is left missing. A value that is neither a string nor a mark, such as null,
    // passes through unchanged, and one already marked is not wrapped a second time because it is
    // no longer a string.
    const auto it = holder.find(key);
    if (it == holder.end())
        return;
    if (mark && it->is_string()) {
        // One already gone (an older draft's swept GIF) stays a path, so the
        // rest of the work still saves.
        const QString path = QString::fromStdString(it->get<std::string>());
        if (QFileInfo::exists(path))
            *it = StudioDraft::file(path);
    }
    else if (!mark && StudioDraft::isFile(*it))
        *it = it->begin().value();
}

// Takes the edits by value, so marking for a snapshot changes a copy and the live state keeps its
// plain paths.
Json storyEditsFiles(Json edits, bool mark)
{
    if (edits.is_object())
        markOne(edits, "gif", mark);
    return edits;
}

// Covers the montage's own sound and the file of each clip. Clips that are not objects are skipped
// rather than refused, and other keys are carried along untouched.
Json montageFiles(Json montage, bool mark)
{
    if (!montage.is_object())
        return montage;
    markOne(montage, "sound", mark);
    if (const auto clips = montage.find("clips"); clips != montage.end() && clips->is_array())
        for (Json& clip : *clips)
            if (clip.is_object())
                markOne(clip, "file", mark);
    return montage;
}

// Paths as state.json holds them: plain strings once saved, or still marked
// when a snapshot is read back before it was written.
std::optional<QString> studioPathOf(const Json& value)
{
    // Both shapes give the same result: a plain string is the path itself, and a mark holds the
    // path as the value of its first entry. Anything else, null included, gives nullopt, and the
    // caller decides whether that is an error.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (StudioDraft::isFile(value))
        return QString::fromStdString(value.begin()->get<std::string>());
    return std::nullopt;
}

// Returns a reference into the given JSON, so that document must outlive the result. A key that is
// present with a null value passes here; the type checks of the callers reject it.
const Json& studioRequired(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end())
        throw StudioStateUnreadable(key);
    return *it;
}

QString studioString(const Json& json, const char* key)
{
    const Json& value = studioRequired(json, key);
    if (!value.is_string())
        throw StudioStateUnreadable(key);
    return QString::fromStdString(value.get<std::string>());
}

bool studioBool(const Json& json, const char* key)
{
    const Json& value = studioRequired(json, key);
    if (!value.is_boolean())
        throw StudioStateUnreadable(key);
    return value.get<bool>();
}

// Checks the type but hands back the JSON value, since callers convert differently: mosaic is read
// as signed 64-bit, while cardColor has to tell signed from unsigned first. A number with a
// fraction such as 1.0 is refused.
const Json& studioInteger(const Json& json, const char* key)
{
    const Json& value = studioRequired(json, key);
    if (!value.is_number_integer())
        throw StudioStateUnreadable(key);
    return value;
}

// One unreadable element rejects the whole list, so a draft never comes back with a file silently
// dropped.
QStringList studioFiles(const Json& json, const char* key)
{
    const Json& value = studioRequired(json, key);
    if (!value.is_array())
        throw StudioStateUnreadable(key);
    QStringList files;
    for (const Json& element : value) {
        const auto path = studioPathOf(element);
        if (!path)
            throw StudioStateUnreadable(key);
        files << *path;
    }
    return files;
}

// Unlike studioFiles this never throws: a missing key, a null and a value of the wrong shape all
// read as no file.
std::optional<QString> studioOptionalPath(const Json& json, const char* key)
{
    const auto it = json.find(key);
    return it == json.end() ? std::nullopt : studioPathOf(*it);
}

}  // namespace

// These names are written into drafts as the mode and as the keys of the places, so changing one
// makes drafts already saved with it unreadable or loses their place.
QString studioModeName(StudioMode mode)
{
    switch (mode) {
    case StudioMode::post:
        return QStringLiteral("post");
    case StudioMode::story:
        return QStringLiteral("story");
    case StudioMode::rec:
        return QStringLiteral("rec");
    case StudioMode::article:
        return QStringLiteral("article");
    }
    // Reached only by a value outside the enumerators, for instance one cast from an integer.
    return QStringLiteral("post");
}

// Searches through studioModeName instead of keeping a second table, so the two directions cannot
// drift apart. A new mode must also be added to this list, or its saved name will not be
// recognised. The match is exact, including case.
std::optional<StudioMode> studioModeNamed(const std::string& name)
{
    for (const StudioMode mode : {StudioMode::post, StudioMode::story, StudioMode::rec, StudioMode::article})
        if (studioModeName(mode).toStdString() == name)
            return mode;
    return std::nullopt;
}

// Null means nothing was remembered for the mode, which differs from an entry whose place is
// empty. The pointer leads into places, so don't hold it across rememberPlace, which may add an
// entry.
const StudioPlaceEntry* StudioState::placeEntry(StudioMode which) const
{
    for (const auto& entry : places)
        if (entry.mode == which)
            return &entry;
    return nullptr;
}

// Keeps a single entry per mode by overwriting an existing one. An empty place is stored too, as a
// remembered choice of no place.
void StudioState::rememberPlace(StudioMode which, std::optional<PostPlace> place)
{
    for (auto& entry : places)
        if (entry.mode == which) {
            entry.place = std::move(place);
            return;
        }
    places.push_back({which, std::move(place)});
}

// Text of whitespace alone does not count as content. For a story, a remembered place is enough,
// but an entry with an empty place is not. For rec, the caption, audio and documents don't count
// by themselves; it takes a cut or a montage.
bool StudioState::hasContent(StudioMode which) const
{
    switch (which) {
    case StudioMode::post:
        return !postFiles.isEmpty() || !audio.isEmpty() || !documents.isEmpty() || !postText.trimmed().isEmpty() ||
               !retained.empty();
    case StudioMode::story: {
        const StudioPlaceEntry* entry = placeEntry(StudioMode::story);
        return story.has_value() || !caption.trimmed().isEmpty() || (entry && entry->place);
    }
    case StudioMode::article:
        for (const Json& block : article) {
            if (!block.is_object())
                continue;
            const auto type = block.find("type");
            const auto value = block.find("value");
            // Only a text block can be blank: {"type":"text","value":"  "} is, and so is a text
            // block with no value or a value that isn't a string. A block of another type, or with
            // no type, counts as content whatever its value.
            const bool blankText = type != block.end() && *type == "text" &&
                                   (value == block.end() || !value->is_string() ||
                                    QString::fromStdString(value->get<std::string>()).trimmed().isEmpty());
            if (!blankText)
                return true;
        }
        return false;
    case StudioMode::rec:
        return recCut.has_value() || !montage.is_null();
    }
    return false;
}

// Returns nullopt when no mode has content. Otherwise the fields of all modes are written, not
// just those of the saved mode, so work begun in another mode survives as well.
std::optional<Json> studioSnapshot(const StudioState& state)
{
    std::optional<StudioMode> saved;
    if (state.hasContent(state.mode))
        saved = state.mode;
    for (const StudioMode mode : kStudioContentOrder)
        if (!saved && state.hasContent(mode))
            saved = mode;
    if (!saved)
        return std::nullopt;

    Json json = Json::object();
    json["mode"] = studioModeName(*saved).toStdString();
    json["postText"] = state.postText.toStdString();
    json["postFiles"] = studioFileList(state.postFiles);
    json["audio"] = studioFileList(state.audio);
    json["documents"] = studioFileList(state.documents);
    json["layout"] = state.layout.toStdString();
    json["mosaic"] = state.mosaic;
    json["story"] = studioOptionalFile(state.story);
    json["video"] = state.video;
    json["caption"] = state.caption.toStdString();
    json["textCard"] = state.textCard;
    json["cardColor"] = state.cardColor;
    json["storyEdits"] = storyEditsFiles(state.storyEdits, true);
    json["article"] = state.article;
    json["articleLight"] = state.articleLight;
    // A mode with an entry but no place is written as null and a mode without an entry is left
    // out, which lets the reader restore the difference.
    Json places = Json::object();
    for (const auto& entry : state.places)
        places[studioModeName(entry.mode).toStdString()] = entry.place ? Json(postPlaceJson(*entry.place)) : Json();
    json["places"] = places;
    json["recCut"] = studioOptionalFile(state.recCut);
    json["recCaption"] = state.recCaption.toStdString();
    json["recReelsOnly"] = state.recReelsOnly;
    json["recAudio"] = studioFileList(state.recAudio);
    json["recDocuments"] = studioFileList(state.recDocuments);
    json["montage"] = state.montage.is_object() ? montageFiles(state.montage, true) : Json();
    json["editId"] = state.editId ? Json(state.editId->toStdString()) : Json();
    // Ids are stored as decimal strings, here and in the target, so 64-bit values don't depend on
    // how a JSON reader handles large numbers.
    Json retained = Json::array();
    for (const std::uint64_t id : state.retained)
        retained.push_back(std::to_string(id));
    json["retained"] = retained;
    if (state.target) {
        Json target = Json::object();
        target["kind"] = state.target->kind.toStdString();
        target["id"] = std::to_string(state.target->id);
        target["label"] = state.target->label.toStdString();
        target["section"] = state.target->section.toStdString();
        json["target"] = target;
    }
    if (state.publicationId)
        json["publicationId"] = state.publicationId->toStdString();
    return json;
}

// Fields are assigned as they are read, so when this throws, those read before the bad key have
// already changed in the state.
void restoreStudioState(const Json& json, StudioState& state)
{
    if (!json.is_object())
        throw StudioStateUnreadable("state");
    // Read first and never refused: drafts from before it have none.
    if (const auto id = json.find("publicationId"); id != json.end() && id->is_string() && !id->get<std::string>().empty())
        state.publicationId = QString::fromStdString(id->get<std::string>());
    {
        const Json& mode = studioRequired(json, "mode");
        const auto named = mode.is_string() ? studioModeNamed(mode.get<std::string>()) : std::nullopt;
        if (!named)
            throw StudioStateUnreadable("mode");
        state.mode = *named;
    }
    if (const auto places = json.find("places"); places != json.end() && places->is_object()) {
        // The story's place is written but not read back.
        for (const StudioMode mode : {StudioMode::post, StudioMode::article, StudioMode::rec}) {
            const auto it = places->find(studioModeName(mode).toStdString());
            if (it == places->end())
                continue;
            // Any value other than a string, normally the null written for an empty place, becomes
            // a remembered empty place. A string that cannot be parsed as a place refuses the
            // draft instead.
            if (!it->is_string()) {
                state.rememberPlace(mode, std::nullopt);
                continue;
            }
            auto place = postPlaceFromJson(it->get<std::string>());
            if (!place)
                throw StudioStateUnreadable("places");
            state.rememberPlace(mode, std::move(place));
        }
    }
    // The ids land in retainedKept as strings and are not checked to be numbers; elements that
    // aren't strings are skipped.
    if (const auto retained = json.find("retained"); retained != json.end() && retained->is_array()) {
        QStringList kept;
        for (const Json& id : *retained)
            if (id.is_string())
                kept << QString::fromStdString(id.get<std::string>());
        state.retainedKept = kept;
    }
    // These lists are appended to, so files already in the state stay in front of the restored
    // ones. Restoring twice into the same state would double them.
    state.postFiles += studioFiles(json, "postFiles");
    state.audio += studioFiles(json, "audio");
    state.documents += studioFiles(json, "documents");
    state.postText = studioString(json, "postText");
    state.layout = studioString(json, "layout");
    state.mosaic = studioInteger(json, "mosaic").get<std::int64_t>();
    state.story = studioOptionalPath(json, "story");
    state.video = studioBool(json, "video");
    state.caption = studioString(json, "caption");
    state.textCard = studioBool(json, "textCard");
    {
        const Json& color = studioInteger(json, "cardColor");
        // The parser yields unsigned for non-negative integers and signed for negative ones, and
        // both end as the same 32 bits: 4294967295 and -1 each give 0xFFFFFFFF.
        const std::int64_t value = color.is_number_unsigned() ? std::int64_t(color.get<std::uint64_t>() & 0xFFFFFFFFu)
                                                              : color.get<std::int64_t>();
        state.cardColor = std::uint32_t(value);
    }
    {
        const Json& edits = studioRequired(json, "storyEdits");
        if (!edits.is_object())
            throw StudioStateUnreadable("storyEdits");
        state.storyEdits = storyEditsFiles(edits, false);
    }
    {
        const Json& article = studioRequired(json, "article");
        if (!article.is_array())
            throw StudioStateUnreadable("article");
        state.article = article;
    }
    state.articleLight = studioBool(json, "articleLight");
    // The two rec lists may be absent, but once present they are held to the same strict reading
    // as the post's lists.
    if (json.contains("recAudio"))
        state.recAudio += studioFiles(json, "recAudio");
    if (json.contains("recDocuments"))
        state.recDocuments += studioFiles(json, "recDocuments");
    state.recCut = studioOptionalPath(json, "recCut");
    state.recCaption = studioString(json, "recCaption");
    {
        const auto it = json.find("recReelsOnly");
        state.recReelsOnly = it != json.end() && it->is_boolean() && it->get<bool>();
    }
    {
        const auto it = json.find("montage");
        state.montage = it != json.end() && it->is_object() ? montageFiles(*it, false) : Json();
    }
    // The target is built in a local and assigned at the end, so a malformed one never leaves a
    // half-filled target. A missing target, or one that isn't an object, leaves the state's target
    // as it was.
    if (const auto target = json.find("target"); target != json.end() && target->is_object()) {
        PostTarget read;
        const auto kind = target->find("kind");
        if (kind == target->end() || !kind->is_string())
            throw StudioStateUnreadable("target");
        read.kind = QString::fromStdString(kind->get<std::string>());
        const auto id = target->find("id");
        if (id == target->end() || !id->is_string())
            throw StudioStateUnreadable("target");
        // Ids are unsigned 64-bit: channel ids from 2^63 on are valid.
        const std::string digits = id->get<std::string>();
        // The digit check comes first because toULongLong alone would accept input such as a
        // leading space or plus sign. The conversion then catches overflow: 18446744073709551615
        // is accepted, 18446744073709551616 clears ok and is refused.
        bool ok = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
        if (ok)
            read.id = QString::fromStdString(digits).toULongLong(&ok);
        if (!ok)
            throw StudioStateUnreadable("target");
        const auto label = target->find("label");
        if (label == target->end() || !label->is_string())
            throw StudioStateUnreadable("target");
        read.label = QString::fromStdString(label->get<std::string>());
        // The section alone is optional: missing or null keeps the default of PostTarget, while
        // any other type that isn't a string is refused.
        const auto section = target->find("section");
        if (section != target->end() && section->is_string())
            read.section = QString::fromStdString(section->get<std::string>());
        else if (section != target->end() && !section->is_null())
            throw StudioStateUnreadable("target");
        state.target = read;
    }
}

}  // namespace kestu
