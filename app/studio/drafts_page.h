// The studio's drafts page: a grid of cards, one per draft of the signed-in
// account (archived ones and those kept for restoring alike), newest first.
// A card previews the draft and shows its kind and date; a tap reopens it in
// the studio, its delete button removes it after a question.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include "app/studio/studio_draft.h"
#include "app/widgets/settings_controls.h"

class QLabel;
class QScrollArea;

namespace kestu {

class AppLocalizations;
class Pressable;
class Spinner;

struct StudioDraftEntry {
    std::shared_ptr<StudioDraft> draft;
    nlohmann::ordered_json state;
    QDateTime modified;  // of its state.json
};

// The account's drafts with their states, newest first; a draft whose state
// cannot be read is left out. Folders and files are read off the UI thread.
QCoro::Task<std::vector<StudioDraftEntry>> readStudioDrafts(QString account);

// What a card previews, from a draft's state.
struct DraftPreviewSource {
    QString mode;
    QString text;
    QString media;
    bool video = false;
    std::optional<std::uint32_t> cardColor;  // a story's text card
};
DraftPreviewSource draftPreviewSource(const nlohmann::ordered_json& state);

// What a card shows, in this order of precedence.
enum class DraftPreviewKind { story, videoStill, picture, text, videoPlaceholder, documentPlaceholder };

// The kind line of a card: "ARTICLE", "REC", "STORY" or "POST".
QString draftKindLabel(const AppLocalizations& strings, const QString& mode);

// The list row "Drafts" that opens the page.
class StudioArchiveButton : public ModuleRow {
    Q_OBJECT
public:
    explicit StudioArchiveButton(QWidget* parent = nullptr);
};

class StudioDraftsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileMaxWidth = 195;
    static constexpr int tileGap = 10;
    static constexpr double tileRatio = 0.67;  // width to height
    // Pictures are decoded at this width, off the UI thread.
    static constexpr int previewDecodeWidth = 400;

    enum class Phase { loading, failed, empty, shown };

    explicit StudioDraftsPage(QWidget* parent = nullptr);

    Phase phase() const { return _phase; }
    const std::vector<StudioDraftEntry>& entries() const { return _entries; }
    const std::optional<QString>& account() const { return _account; }
    bool opening() const { return _opening; }
    // The card of entry `index`, in the entries' order.
    QWidget* card(int index) const;
    // How many loads have finished (tests wait for a reload).
    int loads() const { return _loads; }

    // Reads the list again; an older load's answer is dropped.
    void reload();
    // A card's tap and its delete button.
    QCoro::Task<void> open(int index);
    QCoro::Task<void> remove(int index);

    // The loading and error states as a scene shows them; a load still on
    // its way is then dropped.
    void showLoading();
    void showFailure();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    void setPhase(Phase phase);
    void rebuild();
    void layoutCards();
    // Whether the signed-in account is still the page's own.
    bool sameAccount() const;

    std::optional<QString> _account;
    std::vector<StudioDraftEntry> _entries;
    Phase _phase = Phase::loading;
    bool _opening = false;
    int _loadNumber = 0;
    int _loads = 0;

    QLabel* _title = nullptr;
    Pressable* _back = nullptr;
    QWidget* _loadingBox = nullptr;
    Spinner* _spinner = nullptr;
    QLabel* _message = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _grid = nullptr;
    std::vector<QWidget*> _cards;
};

// Pushes the page as a full page over `context`'s window.
StudioDraftsPage* openStudioDrafts(QWidget* context);

// The preview kind a card shows now (tests and scenes look at it).
std::optional<DraftPreviewKind> draftCardPreviewKind(const QWidget* card);

}  // namespace kestu
