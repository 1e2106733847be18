// The Player: the signed-in user's music library as a list that can be
// searched (the field shows above eight tracks), the user's own albums as a
// grid of covers, a card of what plays now, and the upload of audio files
// into the library. Every opening loads the library and the albums afresh.
#pragma once

#include <optional>
#include <vector>

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu_media.pb.h"
#include "kestu_profile.pb.h"

class QAbstractScrollArea;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace kestu {

class IconButton;
class InsetField;
class PlayerTrackList;
class SegmentedTabs;

// The tracks a search text shows, in library order: all for a blank text,
// else those whose title (the file name without extension when untitled) or
// artist holds the text, ignoring case.
// `keys` may hold each track's search key made beforehand.
std::vector<Attachment> playerShownTracks(const std::vector<Attachment>& library, const QString& search,
                                          const std::vector<QString>* keys = nullptr);
QString playerSearchKey(const Attachment& track);

class PlayerApp : public QWidget {
    Q_OBJECT
public:
    explicit PlayerApp(QWidget* parent = nullptr);
    ~PlayerApp() override;

    int tab() const { return _tab; }
    void setTab(int tab);
    const std::optional<std::vector<Album>>& albums() const { return _albums; }
    const std::vector<Attachment>& shown() const { return _shown; }
    bool searchShown() const;
    InsetField* searchField() const { return _search; }
    // The painted list of the tracks tab.
    QAbstractScrollArea* trackList() const;
    IconButton* uploadButton() const { return _upload; }
    const std::optional<QString>& uploading() const { return _uploading; }
    QLabel* emptyText() const { return _empty; }

    // What a tap on a row does: the playing track toggles, any other starts
    // the queue with the shown list at that row.
    void tapRow(int row);
    void upload();
    void remove(const Attachment& track);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> open();
    void refreshTracks();
    void refreshAlbums();
    void refreshCard();
    void refreshHeader();

    int _tab = 0;
    std::optional<std::vector<Album>> _albums;
    std::vector<Attachment> _shown;
    // The library's search keys, made again when the library changes.
    std::vector<QString> _keys;
    std::optional<QString> _uploading;

    QLabel* _title = nullptr;
    QLabel* _uploadingLabel = nullptr;
    IconButton* _upload = nullptr;
    QWidget* _card = nullptr;
    SegmentedTabs* _tabs = nullptr;
    QStackedWidget* _pages = nullptr;
    InsetField* _search = nullptr;
    QLabel* _empty = nullptr;
    PlayerTrackList* _list = nullptr;
    QWidget* _albumsPage = nullptr;
    QWidget* _grid = nullptr;
};

QWidget* buildPlayerApp(QWidget* context, const QVariant& arg);
void registerPlayerApp();

}  // namespace kestu
