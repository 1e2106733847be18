// The sheet in which a user writes a review of a work or changes their own:
// the kind, the title looked up in the server's catalogue as it is typed, a
// picked hit's year, synopsis, key and poster, the score by stars or slider,
// "loved", the text and up to eight photos. "Done" saves and closes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/reviews/catalogue.h"
#include "kestu_review.pb.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QVBoxLayout;

namespace kestu {

class IconButton;
class LabelButton;
class Pressable;
class SheetHeader;
class Stars;

// The file chooser the editor asks for a picture (tests put their own in place).
std::function<QString(QWidget* context)>& reviewImagePicker();

class ReviewEditor : public QWidget {
    Q_OBJECT
public:
    enum class SearchState { idle, loading, ready, failed };
    static constexpr int maxPhotos = 8;
    static constexpr std::int64_t searchDelayMs = 500;
    static constexpr std::int64_t musicSearchDelayMs = 1'100;

    ReviewEditor(std::optional<WorkReview> existing, QString kind, QString title, int year, QWidget* parent = nullptr);
    ~ReviewEditor() override;

    // Closing the sheet with the saved review.
    void setOnSaved(std::function<void(const WorkReview&)> onSaved) { _onSaved = std::move(onSaved); }
    SheetHeader* header() const { return _header; }

    // What the user does.
    void chooseKind(const QString& kind);
    void editTitle(const QString& text);  // as typing does
    void select(CatalogueWork work);
    void retry();
    void setRating(int steps);
    void toggleLoved();
    void pickPoster();
    void pickPhoto();
    void removePhoto(int index);
    void save();
    // Runs once, when the editor first takes its place in the window.
    void firstShown();

    // What it holds.
    const QString& kind() const { return _kind; }
    QString titleText() const;
    QString yearText() const;
    void setYearText(const QString& text);
    void setBodyText(const QString& text);
    int rating() const { return _rating; }
    bool loved() const { return _loved; }
    std::uint64_t posterId() const { return _posterId; }
    const std::optional<QByteArray>& posterBytes() const { return _posterBytes; }
    const QString& sourceKey() const { return _sourceKey; }
    const QString& synopsis() const { return _synopsis; }
    const std::optional<QString>& originalTitle() const { return _originalTitle; }
    const std::vector<Attachment>& photos() const { return _photos; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }
    SearchState searchState() const { return _searchState; }
    int searchSeq() const { return _searchSeq; }
    const std::vector<CatalogueWork>& hits() const { return _hits; }
    QString directors() const { return _directors.value_or(QString()); }
    QString statusText() const;
    bool canSave() const;
    ReviewCatalogue& catalogue() { return *_catalogue; }

    // The request "Done" sends, from what the editor holds.
    SaveWorkReviewRequest request() const;
    // The line under a hit: song or album mark, year, synopsis.
    static QString hitLine(const CatalogueWork& work, bool russian);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void search(const QString& text, bool immediate);
    QCoro::Task<void> lookup(QString kind, QString text, QString lang, int seq);
    QCoro::Task<void> fetchDirectors(QString key);
    QCoro::Task<void> fetchPoster(CatalogueWork work);
    QCoro::Task<void> runPickPoster();
    QCoro::Task<void> runPickPhoto();
    QCoro::Task<void> runSave();
    void refresh();
    void rebuildHits();
    void rebuildPhotos();

    std::optional<WorkReview> _existing;
    QString _kind;
    int _rating = 0;
    bool _loved = false;
    std::uint64_t _posterId = 0;
    std::optional<QByteArray> _posterBytes;
    QString _sourceKey;
    QString _synopsis;
    std::optional<QString> _originalTitle;
    std::vector<Attachment> _photos;
    bool _busy = false;
    std::optional<QString> _error;
    ReviewCatalogue* _catalogue = nullptr;
    SearchState _searchState = SearchState::idle;
    int _searchSeq = 0;
    std::vector<CatalogueWork> _hits;
    Timer _debounce;
    std::optional<QString> _directors;  // none: not asked; empty text while pending or when there are none
    bool _shown = false;
    std::function<void(const WorkReview&)> _onSaved;

    SheetHeader* _header = nullptr;
    QComboBox* _kindMenu = nullptr;
    QLineEdit* _title = nullptr;
    QWidget* _statusRow = nullptr;
    QLabel* _status = nullptr;
    LabelButton* _retry = nullptr;
    QWidget* _hitsBox = nullptr;
    QVBoxLayout* _hitsColumn = nullptr;
    QLabel* _directorsLine = nullptr;
    QLabel* _yearLabel = nullptr;
    QLineEdit* _year = nullptr;
    Stars* _stars = nullptr;
    QLabel* _scoreLabel = nullptr;
    Pressable* _heart = nullptr;
    QSlider* _slider = nullptr;
    Pressable* _posterBox = nullptr;
    QLabel* _synopsisLine = nullptr;
    QPlainTextEdit* _body = nullptr;
    QWidget* _photosBox = nullptr;
    QLabel* _errorLine = nullptr;
};

// Opens the editor as a sheet over the window of `context`: the saved review,
// or none when the sheet is dismissed.
QCoro::Task<std::optional<WorkReview>> showReviewEditor(QWidget* context, std::optional<WorkReview> existing = {},
                                                        QString kind = QStringLiteral("book"), QString title = {},
                                                        int year = 0);

}  // namespace kestu
