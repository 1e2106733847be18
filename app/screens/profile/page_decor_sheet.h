// The decoration sheet of the own page: the avatar frame, a status line, the
// five decoration slots, a wallpaper and a status song, with a live preview.
// Choices change only the sheet; Done sends them all in one request with the
// colours of the skin worn when the sheet opened. Dismissing sends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "app/protocol/page_decor.h"
#include "app/widgets/window_modal.h"
#include "kestu.pb.h"

namespace kestu {

class InsetField;
class KestuSkin;
class SheetHeader;
class SpaceText;
class Spinner;

// The saved profile; none when dismissed or when the server found none.
QCoro::Task<std::optional<Profile>> showPageDecorSheet(QWidget* context, Profile profile);

// The labels of the choices; words of no list come back unchanged (a frame
// of no list is "None").
QString frameLabel(const QString& frame);
QString coverLabel(const QString& cover);
QString ornamentLabel(const QString& ornament);
QString nameStyleLabel(const QString& style);
QString buttonStyleLabel(const QString& buttons);
QString backgroundLabel(const QString& background);

// The colours a saved page takes on: the skin's main, accent, text and subtext.
ProfilePalette paletteOfSkin(const KestuSkin& skin);

// The attachment id of a wallpaper reference "att:<id>:<size>"; none for
// anything else (a failed upload).
std::optional<std::uint64_t> wallpaperIdOfRef(const QString& ref);

inline constexpr int pageStatusLimit = 80;

class PageDecorSheet : public WindowModal {
    Q_OBJECT
public:
    enum class Slot { cover, ornament, name, buttons, background };

    PageDecorSheet(QWidget* window, Profile profile, ProfilePalette palette);

    std::shared_ptr<std::optional<Profile>> result() const { return _saved; }

    const QString& frame() const { return _frame; }
    const PageDecor& decor() const { return _decor; }
    std::uint64_t songId() const { return _song ? _song->id() : 0; }
    std::uint64_t wallpaperId() const { return _wallpaper; }
    QString status() const;
    bool isBusy() const { return _busy; }
    bool isSaving() const { return _saving; }
    const QString& errorText() const { return _error; }
    const ProfilePalette& palette() const { return _palette; }

    // Taps; none of them acts while saving.
    void chooseFrame(const QString& frame);
    void choose(Slot slot, const QString& value);
    void setStatus(const QString& text);
    void removeSong();
    void removeWallpaper();
    // Upload a picked file; a failure shows in the error line and keeps what
    // was there.
    QCoro::Task<void> useWallpaper(QString path);
    QCoro::Task<void> useSong(QString path);
    QCoro::Task<void> save();

Q_SIGNALS:
    void changed();

private:
    void build();
    void rebuildKeepingStatus();
    void refresh();
    QCoro::Task<void> pickWallpaper();
    QCoro::Task<void> pickSong();

    Profile _profile;
    ProfilePalette _palette;
    QString _frame;
    PageDecor _decor;
    std::optional<Attachment> _song;
    std::uint64_t _wallpaper = 0;
    bool _busy = false;
    bool _saving = false;
    QString _error;
    std::shared_ptr<std::optional<Profile>> _saved = std::make_shared<std::optional<Profile>>();

    SheetHeader* _header = nullptr;
    InsetField* _status = nullptr;
    SpaceText* _statusPreview = nullptr;
    SpaceText* _counter = nullptr;
    SpaceText* _errorLabel = nullptr;
    QWidget* _preview = nullptr;
    QWidget* _choices = nullptr;
    QWidget* _files = nullptr;
    QWidget* _buttonsPreview = nullptr;
    QPointer<Spinner> _songSpinner;
};

}  // namespace kestu
