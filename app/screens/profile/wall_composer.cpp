/*
 * Holds one draft wall entry, a text with its attachments, and sends it as a post. The buttons get
 * their callbacks from refresh(), which derives them from the busy flag, the text and the number
 * of files, so it has to run after a change to these. Adding a file and publishing are coroutines
 * that raise the busy flag, wait, and lower it again, which keeps them from overlapping. The
 * widget can be destroyed during such a wait, so they check a QPointer before they touch members
 * again.
 */
#include "app/screens/profile/wall_composer.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media.h"
#include "app/net/api_content.h"
#include "app/net/session.h"
#include "app/screens/entity/entity_page.h"
#include "app/screens/work/work_files.h"
#include "app/studio/post_recorder.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon wallGestureIcon{0xe155};

// The tip is a function, not a text, so that a language change can ask for it again.
IconButton* wallTool(Icon icon, QWidget* parent, const char* name, std::function<QString()> tip)
{
    auto* button = new IconButton(icon, 34, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setTint([](const KestuSkin& skin) { return skin.subtext; });
    onLanguageChange(button, [button, tip = std::move(tip)] { button->setToolTip(tip()); });
    return button;
}

}  // namespace

// One opener is shared by all composers, and returning a reference lets a caller register it by
// assignment. The constructor reads it once to show or hide the button, so it has to be registered
// before a composer is built.
WallComposer::SketchOpener& WallComposer::sketchOpener()
{
    static SketchOpener opener;
    return opener;
}

WallComposer::WallComposer(Profile profile, QString section, bool guest, QWidget* parent)
    : QWidget(parent)
    , _profile(std::move(profile))
    , _section(std::move(section))
    , _guest(guest)
{
    setObjectName(QStringLiteral("wall composer"));
    followSkin(this);
    _column = new QVBoxLayout(this);
    _column->setSpacing(8);

    InsetField::Options options;
    options.maxLines = 8;
    options.hintOf = [guest] { return guest ? appStrings().profileGuestWallPrompt() : appStrings().profileWallPrompt(); };
    // Each edit can turn Publish on or off and change the number of lines, and refresh() handles
    // both.
    options.onChanged = [this](const QString&) { refresh(); };
    _field = new InsetField(std::move(options), this);
    _field->setObjectName(QStringLiteral("wall text"));
    _column->addWidget(_field);

    // The chips are made anew on a removal: not inside the tapped chip's click.
    _chips = new WorkFileChips(
        {},
        [this](int index) {
            // With this as the context object, the queued call is dropped if the composer is
            // destroyed first. The index is the one from the click, so removeAttachment() checks
            // it against the list again.
            QMetaObject::invokeMethod(this, [this, index] { removeAttachment(index); }, Qt::QueuedConnection);
        },
        this);
    _chips->setObjectName(QStringLiteral("wall attachments"));
    _column->addWidget(_chips);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(4);
    _attach = wallTool(Icons::attachFile, this, "wall attach", [] { return appStrings().composerAttachment(); });
    _attach->setOnTap({});
    _record = wallTool(Icons::mic, this, "wall record", [] { return appStrings().composeRecord(); });
    _sketch = wallTool(wallGestureIcon, this, "wall graffiti", [] { return appStrings().profileGraffiti(); });
    // The sketch dialog comes with the studio; until then there is no button.
    _sketch->setVisible(bool(sketchOpener()));
    tools->addWidget(_attach);
    tools->addWidget(_record);
    tools->addWidget(_sketch);
    tools->addStretch(1);
    _publish = new GlossyButton([] { return appStrings().createPublish(); }, {}, true, 0.6, Icon{}, this);
    _publish->setObjectName(QStringLiteral("wall publish"));
    tools->addWidget(_publish);
    _column->addLayout(tools);
    // Comes last because refresh() uses the field, the chips and all four buttons.
    refresh();
}

QString WallComposer::text() const { return _field->text(); }

void WallComposer::setText(const QString& text) { _field->setText(text); }

bool WallComposer::mayAdd() const { return !_busy && int(_attachments.size()) < wallAttachmentsMax; }

// Spaces and line breaks alone don't count as text, but one file without text is enough.
bool WallComposer::mayPublish() const { return !_busy && (!text().trimmed().isEmpty() || !_attachments.empty()); }

void WallComposer::refresh()
{
    // The callbacks are kept by child widgets and the producers by running coroutines, so they
    // hold a QPointer and do nothing, or give none, once the composer is gone.
    const QPointer<WallComposer> self(this);
    auto adding = [self](Producer producer) {
        return [self, producer] {
            if (self)
                runLogged(self->add(producer), QStringLiteral("wall: adding"));
        };
    };
    _attach->setOnTap(mayAdd() ? adding([self]() -> QCoro::Task<std::optional<Attachment>> {
        auto picking = pickAndUploadWorkFile(self);
        co_return co_await picking;
    })
                               : Pressable::Callback{});
    _record->setOnTap(mayAdd() ? adding([self]() -> QCoro::Task<std::optional<Attachment>> {
        if (!self)
            co_return std::nullopt;
        auto recording = self->record();
        co_return co_await recording;
    })
                               : Pressable::Callback{});
    _sketch->setOnTap(mayAdd() && sketchOpener() ? adding([self]() -> QCoro::Task<std::optional<Attachment>> {
        if (!self)
            co_return std::nullopt;
        auto drawing = self->sketch();
        co_return co_await drawing;
    })
                                                 : Pressable::Callback{});
    _publish->setOnTap(mayPublish() ? Pressable::Callback([self] {
        if (self)
            runLogged(self->publish(), QStringLiteral("wall: publishing"));
    })
                                    : Pressable::Callback{});
    _field->setEnabledInput(!_busy);
    _chips->setEnabled(!_busy);
    fitText();
}

void WallComposer::fitText()
{
    // Two lines at the least, growing with the text up to eight.
    QPlainTextEdit* edit = _field->textEdit();
    if (!edit)
        return;
    // The layout of a plain text document reports its height in lines, not pixels. Three lines at
    // a line spacing of 18 give 54, plus 32 for the space around the text, so 86 pixels.
    const int lines = std::clamp(int(std::ceil(edit->document()->size().height())), 2, 8);
    const int height = int(std::ceil(QFontMetricsF(edit->font()).lineSpacing() * lines)) + 32;
    // New heights can resize the composer, and resizeEvent() calls this method again; stopping
    // when nothing differs ends that round.
    if (edit->height() == height && _field->height() == height)
        return;
    edit->setFixedHeight(height);
    _field->setFixedHeight(height);
}

void WallComposer::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

// The producer is taken by value so that it lives in this coroutine's frame. The producers from
// refresh() are themselves coroutine lambdas, and their captures must outlast their own waits.
QCoro::Task<void> WallComposer::add(Producer producer)
{
    if (!mayAdd() || !producer)
        co_return;
    const QPointer<WallComposer> alive(this);
    setBusy(true);
    try {
        auto making = producer();
        const std::optional<Attachment> made = co_await making;
        // alive is tested first because the list belongs to the widget. An empty result, such as a
        // cancelled choice, leaves the list as it was.
        if (alive && made && int(_attachments.size()) < wallAttachmentsMax) {
            _attachments.push_back(*made);
            _chips->setFiles(_attachments);
        }
    } catch (...) {
        showAppToast(entityFailureText(std::current_exception()));
    }
    if (alive)
        setBusy(false);
}

void WallComposer::removeAttachment(int index)
{
    if (_busy || index < 0 || index >= int(_attachments.size()))
        return;
    // The file stays stored; the entry only drops its reference.
    _attachments.erase(_attachments.begin() + index);
    _chips->setFiles(_attachments);
    refresh();
}

QCoro::Task<void> WallComposer::publish()
{
    if (!mayPublish())
        co_return;
    const QPointer<WallComposer> alive(this);
    setBusy(true);
    try {
        // Everything the request needs is gathered before the wait, so sending doesn't depend on
        // the composer staying alive.
        CreatePostOptions options;
        options.text = text().trimmed();
        for (const Attachment& file : _attachments)
            options.mediaIds.push_back(file.id());
        options.profileSection = _section;
        options.wallEntry = true;
        auto sending = api::createPost(session().api(), QStringLiteral("user"), _profile.id(),
                                       QStringLiteral("article"), _profile.is_public(), std::move(options));
        co_await sending;
        // Reached only when createPost() didn't throw. The field's input has been off since
        // setBusy(true), so this doesn't wipe anything typed in the meantime.
        if (alive) {
            _field->setText(QString());
            _attachments.clear();
            _chips->setFiles(_attachments);
        }
    } catch (...) {
        // Text and files stay for another try.
        showAppToast(entityFailureText(std::current_exception()));
    }
    if (alive)
        setBusy(false);
}

QCoro::Task<std::optional<Attachment>> WallComposer::record()
{
    const QPointer<WallComposer> alive(this);
    auto recording = recordPostMedia(this);
    const std::optional<PostRecording> take = co_await recording;
    // No recording ends the work here without a toast. The upload takes this as its context, so a
    // destroyed composer has to stop here too.
    if (!alive || !take)
        co_return std::nullopt;
    auto uploading = uploadPickedFile(this, take->file);
    co_return co_await uploading;
}

QCoro::Task<std::optional<Attachment>> WallComposer::sketch()
{
    if (!sketchOpener())
        co_return std::nullopt;
    const QPointer<WallComposer> alive(this);
    auto drawing = sketchOpener()(this);
    const std::optional<QByteArray> png = co_await drawing;
    if (!alive || !png)
        co_return std::nullopt;
    auto uploading = uploadSketch(*png);
    co_return co_await uploading;
}

QCoro::Task<std::optional<Attachment>> WallComposer::uploadSketch(QByteArray png)
{
    auto uploading = media().upload(std::move(png), QStringLiteral("graffiti.png"), QStringLiteral("image/png"));
    co_return co_await uploading;
}

void WallComposer::resizeEvent(QResizeEvent* event)
{
    // A side margin of 4 % of the width plus 10, 8 below, and the rule.
    const int side = int(width() * 0.04 + 10);
    // At a width of 400 each side gets 16 + 10 = 26. The bottom 9 are the 8 of space and the one
    // pixel row where paintEvent() draws the rule.
    _column->setContentsMargins(side, 0, side, 9);
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, so the line count is taken again after the margins
    // are set.
    fitText();
}

void WallComposer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), skinOf(this).hairline);
}

}  // namespace kestu
