// The one emoji and picture picker: emoji in six categories with the
// recently used ones, and, as the host allows, a searchable, paged grid of
// GIFs and one of emotes.
//
// Hosts:
//   - showEmojiSheet (below): a bottom sheet over the window, for reactions
//     and emblems; emoji and emotes come back as one text (an emote as its
//     token, recorded among the recents).
//   - the emoji dock under the composer: all four handlers.
//   - the comment media picker: emoji, emote and GIF.
//
// The section and the category last used are kept for the run; the recents
// (at most 24, newest first, emoji or emote tokens) are kept in the
// preference "kestu.emoji.recents".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/emotes/emote_services.h"

class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QLabel;

namespace kestu {

class NetPicture;

enum class EmojiSection { emoji, gif, emote };

struct EmojiCategory {
    QString key;
    QString glyph;  // shown on its button
    QStringList emoji;
};
// The six categories, in their order.
const std::vector<EmojiCategory>& emojiCategories();

inline constexpr int kMaxRecentEmoji = 24;
inline constexpr std::int64_t kPictureSearchDebounceMs = 350;
inline constexpr const char* kRecentEmojiKey = "kestu.emoji.recents";

// The recents as they are now (empty before the first read finished); also
// starts that read.
QStringList recentEmoji();
// Records an emoji or emote token as the newest recent and stores the list.
void rememberEmoji(const QString& text);
// Tests only: the run's picker state (recents, their read flag, the last
// section and category) starts over.
void resetEmojiPickerState();

struct EmojiPickerHandlers {
    std::function<void(const QString&)> onPick;  // required
    std::function<void()> onBackspace;           // optional
    std::function<void(const Emote&)> onEmote;   // given by every host
    std::function<void(const Gif&)> onGif;       // optional: without it, no GIF section
};

// One grid entry of a picture tab.
struct PictureTabEntry {
    QString url;  // also the key for dropping duplicates
    std::variant<Emote, Gif> item;
    HttpHeaders headers;
    QString fallback;     // GIFs only
    bool onFallback = false;
};

// The searchable, paged grid of one picture section.
class PictureTab : public QWidget {
    Q_OBJECT
public:
    PictureTab(bool gif, std::function<void(const PictureTabEntry&)> onPick, QWidget* parent = nullptr);
    ~PictureTab() override;

    bool isGif() const { return _gif; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::vector<PictureTabEntry>& pictures() const { return _pics; }
    int page() const { return _page; }
    bool more() const { return _more; }
    bool loadingMore() const { return _loadingMore; }
    const QString& shownQuery() const { return _query; }
    const QString& attribution() const { return _attribution; }
    QLineEdit* searchField() const { return _search; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The cell's picture as it is now (for tests and scenes).
    NetPicture* pictureOf(std::size_t index) const;

    void load(const QString& query);
    void retry();
    void pickAt(std::size_t index);

private:
    void typed(const QString& text);
    void submitted();
    void loadMore();
    void topUp();
    void onScroll();
    void refresh();
    void cellChanged();
    QCoro::Task<void> runLoad(QString query, std::uint64_t generation);
    QCoro::Task<void> runLoadMore(std::uint64_t generation);
    struct Fetched {
        bool more = false;
        std::vector<PictureTabEntry> pics;
    };
    QCoro::Task<Fetched> fetch(QString query, int page);

    bool _gif;
    std::function<void(const PictureTabEntry&)> _onPick;
    QLineEdit* _search = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _grid = nullptr;
    QStackedLayout* _body = nullptr;
    QWidget* _spinnerPage = nullptr;
    QWidget* _errorPage = nullptr;
    QLabel* _errorText = nullptr;
    QWidget* _nonePage = nullptr;
    QLabel* _attributionLabel = nullptr;
    Timer _debounce;
    std::vector<PictureTabEntry> _pics;
    bool _loading = true;
    std::optional<QString> _error;
    QString _query;
    int _page = 1;
    bool _more = false;
    bool _loadingMore = false;
    QString _attribution;
    std::uint64_t _generation = 0;
    friend class PictureGrid;
};

class EmojiPicker : public QWidget {
    Q_OBJECT
public:
    explicit EmojiPicker(EmojiPickerHandlers handlers, QWidget* parent = nullptr);
    ~EmojiPicker() override;

    QList<EmojiSection> sections() const;
    EmojiSection section() const { return _section; }
    int category() const { return _category; }
    // The emoji the grid shows now.
    QStringList shownEmoji() const;
    // Which category button is drawn selected: -1 the recents.
    int selectedCategoryButton() const;
    PictureTab* pictureTab() const { return _tab; }

    void openSection(EmojiSection section);
    void openCategory(int index);
    void pick(const QString& text);
    void backspace();

private:
    void rebuildSection();
    QWidget* _content = nullptr;
    QWidget* _emojiPage = nullptr;
    QWidget* _sectionBar = nullptr;
    QWidget* _categoryBar = nullptr;
    QWidget* _emojiGrid = nullptr;
    QPointer<PictureTab> _tab;
    EmojiPickerHandlers _handlers;
    EmojiSection _section = EmojiSection::emoji;
    int _category = -1;
    friend class EmojiSectionBar;
    friend class EmojiCategoryBar;
    friend class EmojiGridView;
};

// Opens the picker in a bottom sheet over `context`'s window (at most 45 %
// of its height), without GIFs and without a backspace key. An emoji comes
// to `onPick` as itself, an emote as its token (recorded among the
// recents). The sheet stays open; the caller closes it (`close()` on the
// returned sheet) when it wants to. Escape or a click outside closes it.
QWidget* showEmojiSheet(QWidget* context, std::function<void(const QString&)> onPick);

// The picker with the given handlers in a bottom sheet over `context`'s
// window, `heightShare` of its height (with a drag handle when `handle`).
// Escape or a click outside closes it; the sheet deletes itself on close.
QWidget* showPickerSheet(QWidget* context, EmojiPickerHandlers handlers, double heightShare, bool handle);

}  // namespace kestu
