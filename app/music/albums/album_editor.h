// Making an album from audio files on the disk: a title, artist, year, an
// optional cover, the tracks in the order the user arranges (titles edited
// in place) and credits. Saving uploads the cover and each track, asks the
// server to keep the album and closes with it. A save that fails keeps what
// it uploaded, so the next one sends only what is still missing.
//
// Beside it, the attach sheet's albums section: the create button and the
// user's own albums, each sent into the chat as an album file.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/music/album_file.h"
#include "kestu_media.pb.h"
#include "kestu_profile.pb.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace kestu {

class ChatController;
class SheetHeader;

// The year the save stores: the field's digits when 1000..2100, else 0.
int albumYearToStore(const QString& field);

class AlbumEditor : public QWidget {
    Q_OBJECT
public:
    struct Draft {
        QString path;
        QString name;
        QString title;
        QString artist;
        // What went up for it, kept while its file, title and artist stay.
        std::optional<Attachment> uploaded;
        QString uploadedTitle;
        QString uploadedArtist;
    };

    explicit AlbumEditor(QWidget* parent = nullptr);
    ~AlbumEditor() override;

    bool ready() const;
    bool busy() const { return _busy; }
    const std::optional<QString>& progress() const { return _progress; }
    const std::optional<QString>& error() const { return _error; }
    const std::vector<Draft>& drafts() const { return _drafts; }
    const std::optional<QByteArray>& cover() const { return _cover; }
    AlbumCardData preview() const;
    SheetHeader* header() const { return _header; }
    QLineEdit* titleField() const { return _title; }
    QLineEdit* artistField() const { return _artist; }
    QLineEdit* yearField() const { return _year; }
    QPlainTextEdit* creditsField() const { return _credits; }
    QLineEdit* trackTitleField(int index) const;

    // What the controls do.
    QCoro::Task<void> addTracks(std::vector<QString> paths);
    void setCover(QByteArray bytes, QString name);
    void moveTrack(int from, int to);
    void removeTrack(int index);
    QCoro::Task<void> save();

    // The platform's pickers (tests set their own).
    static std::function<QCoro::Task<QStringList>(QWidget*)>& audioFilesPicker();
    static std::function<QCoro::Task<QStringList>(QWidget*)>& imagePicker();

Q_SIGNALS:
    void saved(const Album& album);
    // Cancel while no save runs.
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void rebuildTracks();
    void pickTracks();
    void pickCover();

    std::vector<Draft> _drafts;
    std::optional<QByteArray> _cover;
    QString _coverName;
    std::optional<Attachment> _uploadedCover;
    // Names the album to the server until a save is answered: a save whose
    // outcome is unknown, asked again, is the album stored the first time.
    QString _clientId;
    bool _busy = false;
    bool _closed = false;
    std::optional<QString> _progress;
    std::optional<QString> _error;
    SheetHeader* _header = nullptr;
    QWidget* _coverBox = nullptr;
    QLineEdit* _title = nullptr;
    QLineEdit* _artist = nullptr;
    QLineEdit* _year = nullptr;
    QPlainTextEdit* _credits = nullptr;
    QVBoxLayout* _tracks = nullptr;
    QWidget* _trackList = nullptr;
    QLabel* _progressLabel = nullptr;
    QLabel* _errorLabel = nullptr;
    std::vector<QLineEdit*> _trackFields;
    int _dragFrom = -1;
};

// Opens the editor as a sheet over the window of `context`; the saved album,
// or none when the sheet was dismissed.
QCoro::Task<std::optional<Album>> showAlbumEditor(QWidget* context);
AlbumEditor* openAlbumEditorOf(QWidget* window);

// The attach sheet's albums section for `chat`; `close` closes the sheet.
QWidget* makeAlbumsSection(ChatController& chat, std::function<void()> close, QWidget* parent);

// Registers the album card of chats and the attach sheet's albums section.
void installAlbums();

}  // namespace kestu
