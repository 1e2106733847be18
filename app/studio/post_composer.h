// The editor of shop product posts: a full page with the post's text, its
// photos and videos (at most 15), a place, up to three topics and the public
// switch, an in-page camera well that records a clip, a preview of the post
// and a draft kept per post. Posting closes the page at once; the uploads
// and the update then run on their own and the opener gets their result.
// Every other post is edited in the studio.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/feed/publish_post.h"
#include "kestu_post.pb.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace kestu {

namespace places {
class PlaceField;
}

class CameraZoom;
class IconButton;
class PanelButton;
class RecRecorder;
class Session;
class Spinner;
class SwitchRow;
class TextButton;

inline constexpr int kComposerMaxMedia = 15;
inline constexpr int kComposerMaxTopics = 3;
inline constexpr int kComposerMaxText = 2000;
inline constexpr int kComposerTile = 84;
// The well: 62 % of the window's height within 360..560, the zoom badge 50
// from its top.
inline constexpr double kComposerWellShare = 0.62;
inline constexpr int kComposerWellMin = 360;
inline constexpr int kComposerWellMax = 560;
inline constexpr double kComposerWellBadgeTop = 50;

// One medium of the composed post: an attachment already on the server, or
// a local file to upload.
struct ComposerMedium {
    std::shared_ptr<const Attachment> existing;
    PostUploadDraft upload;
    // A file past the upload limit: its size (its bytes were not read).
    std::optional<std::int64_t> oversize;

    bool video() const { return upload.video; }
};

ComposerMedium composerMediumOf(const Attachment& attachment);
// None for a file that cannot be read.
std::optional<ComposerMedium> composerMediumFromFile(const QString& path);
// A clip the camera well recorded.
ComposerMedium composerRecordedClip(const QString& path);

// What a pick adds to `present` media: the first files that fit, readable
// ones only; `dropped` when some did not fit.
struct ComposerPicks {
    std::vector<ComposerMedium> added;
    bool dropped = false;
};
ComposerPicks composerTakePicks(int present, const QStringList& files);

// Whether an edit replaces the post's place: the chosen place differs from
// the post's (none when the post has none).
bool composerSetsPlace(const Post& post, const std::optional<PostPlace>& place);

// What a publication holds: nothing of the page.
struct ComposerPublication {
    std::uint64_t postId = 0;
    bool isPublic = true;
    QString text;
    std::optional<PostPlace> place;
    bool setPlace = false;
    QStringList tags;
    std::vector<ComposerMedium> media;
};

// Uploads the new media in order and sends the update; the session token
// taken at the start is checked before each upload and before the update
// (AccountChanged otherwise). Upload and request failures pass unchanged.
QCoro::Task<Post> publishComposedPost(ComposerPublication publication);

// The draft an account keeps for one of its posts, under
// "kestu.compose.draft.", the account's id, "." and the post's id.
struct ComposerDraftRecord {
    QString kind;
    QString text;
    bool isPublic = true;
    std::optional<PostPlace> place;
};
QString composerDraftKey(std::uint64_t account, std::uint64_t postId);
QString composerDraftJson(const ComposerDraftRecord& record);
// None without a readable record for that post.
std::optional<ComposerDraftRecord> readComposerDraft(std::uint64_t account, std::uint64_t postId);
void removeComposerDraft(std::uint64_t account, std::uint64_t postId);
// An account's kept drafts go when it signs out.
void installComposerDrafts(Session& session);

class CreatePostScreen : public QWidget {
    Q_OBJECT
public:
    // The page's answer: none when it was left, else the publication.
    using Answer = std::optional<Future<Post>>;

    CreatePostScreen(QWidget* window, Post post);
    ~CreatePostScreen() override;

    Future<Answer> answer() const { return _answer.future(); }

    // What tests and scenes look at.
    const Post& post() const { return _edited; }
    const std::vector<ComposerMedium>& media() const { return _media; }
    QString text() const;
    bool isPublic() const { return _public; }
    const std::optional<PostPlace>& place() const { return _place; }
    const QStringList& tags() const { return _tags; }
    const std::vector<Tag>& vocabulary() const { return _vocabulary; }
    bool topicsOpen() const { return _topicsOpen; }
    bool busy() const { return _busy; }
    bool wellOpen() const { return _wellOpen; }
    bool wellPreparing() const { return _preparing; }
    bool recording() const { return _recording; }
    int recordedSeconds() const { return _seconds; }
    RecRecorder* recorder() const { return _recorder; }
    QPlainTextEdit* textField() const { return _text; }
    PanelButton* addMediaButton() const { return _addMedia; }
    PanelButton* recordButton() const { return _record; }
    QLabel* counter() const { return _counter; }
    places::PlaceField* placeField() const { return _placeField; }
    CameraZoom* wellZoom() const { return _wellZoom; }
    // The chips as shown, in their order (their object names are "topic:" and the slug).
    std::vector<QWidget*> topicChips() const;
    bool _hasContent() const;
    int wellHeight() const;

    // What the controls do.
    QCoro::Task<void> _pickMedia();
    QCoro::Task<void> _openRec(std::function<void(ComposerMedium)> receiver);
    QCoro::Task<void> _recStart();
    QCoro::Task<void> _recStop();
    QCoro::Task<void> _closeRec();
    void _post();
    void _saveDraft();
    QWidget* _openPreview();
    void removeMedium(int index);
    void setPlace(std::optional<PostPlace> place);
    void setPublic(bool isPublic);
    void tapTopic(const QString& slug);
    void setTopicsOpen(bool open);
    void setVocabulary(std::vector<Tag> vocabulary);
    // Leaves without posting.
    void back();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    void rebuildTiles();
    void rebuildTopics();
    void placeTopics();
    void layoutWell();
    void retranslate();
    void notice(const QString& text);
    void finish(Answer answer);
    void runTask(QCoro::Task<void> task, const char* what);

    Post _edited;
    // The account that opened the page (0: none), whose draft it keeps.
    std::uint64_t _account = 0;
    Completer<Answer> _answer;
    bool _answered = false;
    std::vector<ComposerMedium> _media;
    bool _public = true;
    std::optional<PostPlace> _place;
    QStringList _tags;
    std::vector<Tag> _vocabulary;
    bool _topicsOpen = false;
    bool _busy = false;
    // the camera well
    RecRecorder* _recorder = nullptr;
    bool _wellOpen = false;
    bool _preparing = false;
    bool _recording = false;
    int _seconds = 0;
    std::function<void(ComposerMedium)> _receiver;

    // controls
    IconButton* _backButton = nullptr;
    QLabel* _title = nullptr;
    IconButton* _previewButton = nullptr;
    IconButton* _saveButton = nullptr;
    TextButton* _submit = nullptr;
    Spinner* _submitSpinner = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _editor = nullptr;
    QPlainTextEdit* _text = nullptr;
    QLabel* _textCount = nullptr;
    QWidget* _tiles = nullptr;
    QScrollArea* _strip = nullptr;
    PanelButton* _addMedia = nullptr;
    PanelButton* _record = nullptr;
    QLabel* _counter = nullptr;
    QWidget* _well = nullptr;
    CameraZoom* _wellZoom = nullptr;
    Spinner* _wellSpinner = nullptr;
    IconButton* _wellClose = nullptr;
    IconButton* _wellSwitch = nullptr;
    QLabel* _wellClock = nullptr;
    class ComposerShutter* _shutter = nullptr;
    QLabel* _shutterLabel = nullptr;
    places::PlaceField* _placeField = nullptr;
    QWidget* _topics = nullptr;
    class ComposerTopicsHeader* _topicsHeader = nullptr;
    QLabel* _topicsSub = nullptr;
    QWidget* _chips = nullptr;
    SwitchRow* _publicRow = nullptr;
};

// The post as it will look, over the composer's window; the system back
// (Escape or the back button) returns to the composer.
class ComposerPreviewPage : public QWidget {
    Q_OBJECT
public:
    ComposerPreviewPage(QWidget* window, QString text, bool isPublic, std::vector<ComposerMedium> media);

    const QString& text() const { return _text; }
    bool isPublic() const { return _public; }
    const std::vector<ComposerMedium>& media() const { return _media; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _text;
    bool _public;
    std::vector<ComposerMedium> _media;
};

// Pushes the page over `context`'s window and answers once it has closed
// and, when posted, the publication has ended: the updated post, or none
// (left, or failed with its toast).
QCoro::Task<std::optional<Post>> _compose(QWidget* context, CreatePostScreen* page);

// The editor that fits the post: products in the composer, every other
// post in the studio. The updated post, or none.
QCoro::Task<std::optional<Post>> composeEditPost(QWidget* context, Post post);

// The post cards' Edit and the drafts' removal at sign-out.
void installPostComposer(Session& session);

}  // namespace kestu
