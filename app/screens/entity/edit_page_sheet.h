// The page editor: the owner's sheet for the own page or a chat's page. It
// edits the name, description, tags and picture, and by kind the handle and
// who may join (a chat) or the emblem, privacy, who may write directly and
// the content settings (the own page). Done sends the emblem first when it
// changed (own page) and then the whole update.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QCoro/QCoroTask>

#include "app/widgets/window_modal.h"
#include "kestu.pb.h"

class QLabel;

namespace kestu {

class GlossyAvatar;
class InsetField;
class SheetHeader;
class SpaceText;
class Spinner;
class SwitchRow;

struct EditPageOptions {
    // The chat whose page is edited; none: the signed-in user's own page.
    std::optional<std::uint64_t> chatId{};
    // Opens the page decoration (the profile screen's way there).
    std::function<void()> onDecorate{};
};

// The saved profile, or none when closed without saving or not found.
QCoro::Task<std::optional<Profile>> showEditPageSheet(QWidget* context, Profile profile, EditPageOptions options = {});

// The tags as typed: split at every run of blanks and commas, nothing else
// changed.
QStringList splitPageTags(const QString& text);

// An SVG drawn to a PNG whose longer side is 512 pixels; none for an SVG
// over 2 MiB or without a finite size above 0.
inline constexpr qsizetype pageSvgMaxBytes = 2'097'152;
inline constexpr int pageSvgSide = 512;
std::optional<QByteArray> pageSvgToPng(const QByteArray& svg);
// The pixel size that pageSvgToPng gives for a picture `size` units big.
QSize pageSvgPixels(QSizeF size);

// What a chosen picture file uploads as.
struct PagePicture {
    QByteArray bytes;
    QString name;
    QString mimeType;
};
inline constexpr qsizetype pageJpegKeptBytes = 131'072;
// Reads and converts a chosen file: SVG to PNG (off the UI thread), an AVI
// video to its JPEG poster, a large JPEG through the upload encoder. Throws
// PagePictureRefused with the text to show.
QCoro::Task<PagePicture> preparePagePicture(QString path);

class PagePictureRefused : public std::exception {
public:
    explicit PagePictureRefused(QString text)
        : _text(std::move(text))
    {
    }
    const QString& text() const { return _text; }
    const char* what() const noexcept override { return "page picture refused"; }

private:
    QString _text;
};

// The sheet; shown by showEditPageSheet, answers 1 once saved.
class EditPageSheet : public WindowModal {
    Q_OBJECT
public:
    EditPageSheet(QWidget* window, Profile profile, EditPageOptions options);

    bool editsOwnPage() const { return !_options.chatId.has_value(); }
    // What the sheet answered with: the saved profile, kept past the sheet.
    std::shared_ptr<std::optional<Profile>> result() const { return _saved; }

    // The edited values.
    QString name() const;
    QString description() const;
    QString tags() const;
    QString handle() const;
    std::uint64_t avatarId() const { return _avatarId; }
    const QString& emblem() const { return _emblem; }
    const QString& door() const { return _door; }
    bool isPublic() const { return _isPublic; }
    const ProfileContent& content() const { return _content; }
    bool isSaving() const { return _saving; }
    bool isUploading() const { return _uploading; }
    const QString& errorText() const { return _error; }

    void setName(const QString& text);
    void setDescription(const QString& text);
    void setTags(const QString& text);
    void setHandle(const QString& text);
    void setEmblem(const QString& emblem);
    void chooseDoor(const QString& door);
    void setPublic(bool on);
    void setDirectPrivacy(const QString& value);
    void removePicture();
    // Uploads `path` as the page's picture.
    QCoro::Task<void> usePicture(QString path);
    QCoro::Task<void> save();

Q_SIGNALS:
    void changed();

private:
    void build();
    // Builds the sheet again with the typed texts kept.
    void rebuildKeepingValues();
    void refresh();
    QCoro::Task<void> pickPicture();
    void pickEmblem();

    Profile _profile;
    EditPageOptions _options;
    std::uint64_t _avatarId = 0;
    QString _emblem;
    QString _door;
    bool _isPublic = false;
    ProfileContent _content;
    bool _saving = false;
    bool _uploading = false;
    QString _error;
    std::shared_ptr<std::optional<Profile>> _saved = std::make_shared<std::optional<Profile>>();

    SheetHeader* _header = nullptr;
    InsetField* _name = nullptr;
    InsetField* _description = nullptr;
    InsetField* _tags = nullptr;
    InsetField* _handle = nullptr;
    GlossyAvatar* _avatar = nullptr;
    Spinner* _avatarBusy = nullptr;
    QWidget* _pictureButtons = nullptr;
    SpaceText* _unsaved = nullptr;
    SpaceText* _errorLabel = nullptr;
    QWidget* _emblemRow = nullptr;
    SwitchRow* _publicRow = nullptr;
    QWidget* _doorRows = nullptr;
    QWidget* _privacy = nullptr;
    QWidget* _contentSettings = nullptr;
};

}  // namespace kestu
