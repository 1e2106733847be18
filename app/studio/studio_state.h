// The whole work of a studio page as a plain value, and its state.json form:
// written key by key in a fixed order, read back in its own order up to the
// first value of a wrong type.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include "app/feed/publish_post.h"
#include "kestu_post.pb.h"

namespace kestu {

// In the order of the mode tabs.
enum class StudioMode { post, story, rec, article };

QString studioModeName(StudioMode mode);
std::optional<StudioMode> studioModeNamed(const std::string& name);

struct StudioPlaceEntry {
    StudioMode mode = StudioMode::post;
    // None records a place the user removed.
    std::optional<PostPlace> place;
};

struct StudioState {
    StudioMode mode = StudioMode::story;
    // post
    QString postText;
    QStringList postFiles;
    QStringList audio;
    QStringList documents;
    QString layout = QStringLiteral("carousel");
    std::int64_t mosaic = 0;
    std::vector<std::uint64_t> retained;
    // When read back: the retained media to keep, by id in decimal.
    std::optional<QStringList> retainedKept;
    // story
    std::optional<QString> story;
    bool video = false;
    QString caption;
    bool textCard = false;
    std::uint32_t cardColor = 0xFF3A2E6F;
    nlohmann::ordered_json storyEdits = nlohmann::ordered_json::object();
    // article: {"type", "value"} blocks
    nlohmann::ordered_json article = nlohmann::ordered_json::array();
    bool articleLight = false;
    // rec
    std::optional<QString> recCut;
    QString recCaption;
    bool recReelsOnly = false;
    QStringList recAudio;
    QStringList recDocuments;
    nlohmann::ordered_json montage;  // null without a montage
    // all
    std::vector<StudioPlaceEntry> places;
    std::optional<QString> editId;
    std::optional<PostTarget> target;
    // Names the publication to the server for the draft's whole life, so a
    // try whose reply was lost is answered with the post already stored.
    std::optional<QString> publicationId;

    // Whether the post, story, article or rec holds anything worth keeping.
    bool hasContent(StudioMode which) const;
    // The mode's place entry, when there is one (its place may be none).
    const StudioPlaceEntry* placeEntry(StudioMode which) const;
    void rememberPlace(StudioMode which, std::optional<PostPlace> place);
};

// A value of the wrong type, or a missing required key, in state.json.
class StudioStateUnreadable : public std::runtime_error {
public:
    explicit StudioStateUnreadable(const std::string& key)
        : std::runtime_error("state.json: bad \"" + key + "\"")
    {
    }
};

// The state as state.json, files marked for copying (StudioDraft::file); none
// when no mode holds anything. The saved mode is `state.mode` when it has
// content, else the first one that does in the order post, story, article,
// rec.
std::optional<nlohmann::ordered_json> studioSnapshot(const StudioState& state);

// Reads `json` into `state` key by key; a wrong value throws
// StudioStateUnreadable and leaves the keys before it applied.
void restoreStudioState(const nlohmann::ordered_json& json, StudioState& state);

}  // namespace kestu
