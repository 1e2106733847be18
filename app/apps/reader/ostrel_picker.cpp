/*
 * Shows the modal list in which the user picks a work, and returns that work from a coroutine.
 * pickOstrelBook opens the dialog, whose start runs _load for the catalogue; a tap or Enter runs
 * _pick, which either swaps in an author's works or downloads a work and closes with it. Handlers
 * and coroutines change the flags and lists, and redraw then works out from these what is visible.
 * After each co_await the dialog may be closed or deleted, so its members are touched only once
 * that has been checked.
 */
#include "app/apps/reader/ostrel_picker.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/apps/reader/reader_list.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/pressable.h"

namespace kestu {

namespace {

constexpr int kOstrelBoxWidth = 420;
constexpr int kOstrelBoxHeight = 360;

// A thin bar with a stretch of the accent running along it, while shown.
class OstrelProgress : public QWidget {
public:
    explicit OstrelProgress(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(3);
        _run.setStartValue(0.0);
        _run.setEndValue(1.0);
        _run.setDuration(1200);
        _run.setLoopCount(-1);
        QObject::connect(&_run, &QVariantAnimation::valueChanged, this, [this] { update(); });
        followSkin(this);
    }

protected:
    void showEvent(QShowEvent*) override { _run.start(); }
    void hideEvent(QHideEvent*) override { _run.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        QColor track = skin.accent;
        track.setAlphaF(0.2);
        painter.fillRect(rect(), track);
        const double phase = _run.currentValue().toDouble();
        const double span = width() * 0.3;
        // The stretch starts and ends just outside the bar, so the jump between two loops is not
        // seen. At width 400 it is 120 long and runs from -120 at phase 0 to 400 at phase 1.
        const double left = -span + (width() + span) * phase;
        painter.fillRect(QRectF(left, 0, span, height()), skin.accent);
    }

private:
    QVariantAnimation _run;
};

// The box of the dialog's content: 420 by 360 where the window has room.
class OstrelBox : public QWidget {
public:
    explicit OstrelBox(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(kOstrelBoxHeight);
        setMaximumWidth(kOstrelBoxWidth);
    }
    QSize sizeHint() const override { return {kOstrelBoxWidth, kOstrelBoxHeight}; }
};

// One compact row: the name, and at its end a plus for a work or a chevron
// for an author.
class OstrelRow : public Pressable {
public:
    OstrelRow(const OstrelEntry& entry, QWidget* parent)
        : Pressable(parent)
        , _entry(entry)
    {
        setBorderRadius(8);
        setFixedHeight(40);
        setAccessibleName(entry.name);
        // The plus speaks for itself; the chevron only points on.
        if (!entry.author) {
            onLanguageChange(this, [this] { setAccessibleDescription(appStrings().commonAdd()); });
        }
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF icon = rtl ? QRectF(4, 0, 32, height()) : QRectF(width() - 36, 0, 32, height());
        QFont font = this->font();
        font.setPixelSize(textPx(15));
        painter.setFont(font);
        painter.setPen(skin.text);
        const QRectF text = rtl ? QRectF(40, 0, width() - 52, height()) : QRectF(12, 0, width() - 52, height());
        // A name keeps its own direction (a host and a number read left to
        // right in any language); only its place follows the layout.
        painter.setLayoutDirection(_entry.name.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // AlignAbsolute keeps left and right literal. Without it the painter's direction, just set
        // from the name, would swap the sides and put a right-to-left name at the icon's end of a
        // left-to-right row.
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                         painter.fontMetrics().elidedText(_entry.name, Qt::ElideRight, int(text.width())));
        paintIcon(painter, _entry.author ? Icons::chevronRight : Icons::add, icon, 22, skin.accent, layoutDirection());
        // Ended before the base class paints, since a widget takes only one active painter at a
        // time.
        painter.end();
        Pressable::paintEvent(event);
    }

private:
    OstrelEntry _entry;
};

}  // namespace

QString OstrelPicker::folded(const QString& text)
{
    // Lower case comes first, so that the capital U+0401 becomes U+0451 and is caught by the
    // replacement too: "Ёлка" gives "ёлка", then "елка".
    QString out = text.toLower();
    out.replace(QChar(0x0451), QChar(0x0435));
    return out;
}

// The width handed to the base is 468: the content's 420 and the card's margin of 24 on either
// side. The client is a child of the dialog and is deleted with it.
OstrelPicker::OstrelPicker(QWidget* window, OstrelHost host)
    : WindowModal(window, {false, kOstrelBoxWidth + 48, 18}, dismissed)
    , _client(new Ostrel(std::move(host), this))
{
    setObjectName(QStringLiteral("ostrelPicker"));
    QWidget* box = card();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(8);

    _title = new QLabel(box);
    _title->setTextFormat(Qt::PlainText);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(textPx(18));
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    followSkinText(_title, &KestuSkin::text);
    column->addWidget(_title);

    auto* content = new OstrelBox(box);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    InsetField::Options options;
    options.hintOf = [] { return appStrings().readerBookSearchHint(); };
    options.autocorrect = false;
    options.onChanged = [this](const QString&) {
        _failed = false;
        redraw();
    };
    options.onSubmitted = [this](const QString&) { submit(); };
    _search = new InsetField(std::move(options), content);
    _search->setObjectName(QStringLiteral("ostrelSearch"));
    inner->addWidget(_search);
    inner->addSpacing(6);
    _progress = new OstrelProgress(content);
    inner->addWidget(_progress);
    _failure = new QLabel(content);
    _failure->setWordWrap(true);
    _failure->setContentsMargins(4, 8, 4, 8);
    QFont small = _failure->font();
    small.setPixelSize(textPx(13));
    _failure->setFont(small);
    followSkinText(_failure, &KestuSkin::subtext);
    inner->addWidget(_failure);

    // This blank, the retry box, the list and the "nothing found" line share the space below the
    // search field. Each has stretch 1 and redraw shows exactly one of them, so the field stays at
    // the top.
    _blank = new QWidget(content);
    inner->addWidget(_blank, 1);

    _retryBox = new QWidget(content);
    auto* retryRow = new QHBoxLayout(_retryBox);
    retryRow->addStretch(1);
    _retry = new LabelButton(QString(), 15, 700, QSize(64, 36), 12, _retryBox);
    _retry->setObjectName(QStringLiteral("ostrelRetry"));
    _retry->setOnTap([this] { retry(); });
    retryRow->addWidget(_retry);
    retryRow->addStretch(1);
    inner->addWidget(_retryBox, 1);

    _scroll = readerScrollColumn(content, _list, _listColumn, 0);
    _listColumn->setContentsMargins(0, 4, 0, 4);
    inner->addWidget(_scroll, 1);

    _nothing = new QLabel(content);
    _nothing->setAlignment(Qt::AlignCenter);
    _nothing->setWordWrap(true);
    _nothing->setFont(small);
    followSkinText(_nothing, &KestuSkin::subtext);
    inner->addWidget(_nothing, 1);
    column->addWidget(content);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    _authors = new LabelButton(QString(), 15, 600, QSize(64, 36), 12, box);
    _authors->setObjectName(QStringLiteral("ostrelAuthors"));
    actions->addWidget(_authors);
    actions->addStretch(1);
    _cancel = new LabelButton(QString(), 15, 600, QSize(64, 36), 12, box);
    _cancel->setObjectName(QStringLiteral("ostrelCancel"));
    _cancel->setOnTap([this] { answer(dismissed); });
    actions->addWidget(_cancel);
    column->addLayout(actions);

    onLanguageChange(this, [this] {
        const AppLocalizations& s = appStrings();
        _retry->setLabel(s.commonRetry());
        _nothing->setText(s.searchNothing());
        _authors->setLabel(s.readerOstrelAuthors());
        _cancel->setLabel(s.commonCancel());
        redraw();
    });
    onSkinChange(this, [this] {
        const KestuSkin& skin = skinOf(this);
        _retry->setColor(skin.accent);
        _authors->setColor(skin.accent);
        _cancel->setColor(skin.subtext);
        update();
    });
    // However it closes, the client goes with it and nothing late lands.
    connect(this, &WindowModal::answered, this, [this] { _client->close(); });
    redraw();
}

OstrelPicker::~OstrelPicker() = default;

void OstrelPicker::start()
{
    open();
    _search->lineEdit()->setFocus();
    runLogged(_load(), QStringLiteral("reader: the online library"));
}

QCoro::Task<void> OstrelPicker::_load()
{
    // Guards the members across the wait. Closing the dialog also closes the client, which makes a
    // running request fail and resume in the catch block, so the same check is needed there as
    // after a success.
    QPointer<OstrelPicker> self(this);
    try {
        auto loading = _client->catalogue();
        std::vector<OstrelEntry> entries = co_await loading;
        if (!self || self->isHidden())
            co_return;
        _entries = std::move(entries);
        _loading = false;
        _failed = false;
    } catch (...) {
        if (!self || self->isHidden())
            co_return;
        _loading = false;
        _failed = true;
    }
    redraw();
}

QCoro::Task<void> OstrelPicker::_pick(OstrelEntry entry)
{
    // Refuses a second pick while anything loads. The flag is set below before the first co_await,
    // so a quick second tap already finds it true.
    if (_loading)
        co_return;
    QPointer<OstrelPicker> self(this);
    _loading = true;
    _failed = false;
    _restricted = false;
    redraw();
    try {
        if (entry.author) {
            auto listing = _client->titles(entry);
            std::vector<OstrelEntry> titles = co_await listing;
            if (!self || self->isHidden())
                co_return;
            // The author and the works are replaced together, and only once the listing has
            // arrived; a failed request leaves the earlier list on screen.
            _author = entry;
            _titles = std::move(titles);
            _loading = false;
            // Otherwise the query that found the author would go on to filter the works.
            _search->setText(QString());
        } else {
            auto downloading = _client->download(entry);
            OstrelWork work = co_await downloading;
            if (!self || self->isHidden())
                co_return;
            // Must be set before answer, because pickOstrelBook copies the result while the
            // answered signal is being delivered. _loading stays true, so no other pick can begin
            // on the closing dialog.
            _result = std::move(work);
            answer(picked);
            co_return;
        }
    } catch (const OstrelUnavailable&) {
        if (!self || self->isHidden())
            co_return;
        _loading = false;
        _restricted = true;
        _failed = true;
    } catch (...) {
        if (!self || self->isHidden())
            co_return;
        _loading = false;
        _restricted = false;
        _failed = true;
    }
    redraw();
}

void OstrelPicker::submit()
{
    // Enter acts only when one row is left, as after a pasted link. With no row or several, it
    // does nothing rather than guess.
    if (_shown.size() == 1)
        runLogged(_pick(_shown.front()), QStringLiteral("reader: picking from the online library"));
}

void OstrelPicker::backToAuthors()
{
    _author.reset();
    _titles.clear();
    _failed = false;
    _search->setText(QString());
    redraw();
}

void OstrelPicker::retry()
{
    // Set here because _load only ever clears the flag; the first load relies on its initial
    // value. The redraw then hides the retry button until the request ends.
    _loading = true;
    redraw();
    runLogged(_load(), QStringLiteral("reader: the online library"));
}

void OstrelPicker::redraw()
{
    const AppLocalizations& s = appStrings();
    _title->setText(_author ? _author->name : _client->host().name());
    // The field cannot hold the focus while loading; it takes it back after.
    const bool typing = _wasLoading && !_loading;
    // Remembers the state of the previous pass, so the focus is taken only when loading has just
    // ended and not on every redraw.
    _wasLoading = _loading;
    _search->setEnabledInput(!_loading);
    if (typing && !isHidden())
        _search->lineEdit()->setFocus();
    _progress->setVisible(_loading);
    _failure->setVisible(_failed);
    _failure->setText(_restricted ? s.mediaRestricted() : s.readerFetchFailed());

    const QString query = folded(_search->text().trimmed());
    std::vector<OstrelEntry> shown;
    // A link is tried before the filter and becomes the only row, whether or not its work is in
    // the loaded lists. It therefore works even when the catalogue could not be loaded.
    const std::optional<OstrelEntry> pasted = Ostrel::fromUrl(query, _client->host());
    if (pasted) {
        shown.push_back(*pasted);
    } else {
        for (const OstrelEntry& entry : _author ? _titles : _entries) {
            if (folded(entry.name).contains(query))
                shown.push_back(entry);
        }
    }
    // An unchanged list keeps its row widgets, so a redraw that only switches a flag, such as the
    // start of a pick, does not replace the row being tapped.
    if (shown != _shown) {
        _shown = std::move(shown);
        rebuildRows();
    }

    // The retry button reloads the catalogue, so it is offered only when there is none. When a
    // pick fails with the catalogue loaded, the failure line appears above the list and the row
    // can be tapped again.
    const bool retryShown = !_loading && _failed && _entries.empty() && !pasted;
    _blank->setVisible(_loading);
    _retryBox->setVisible(retryShown);
    _scroll->setVisible(!_loading && !retryShown && !_shown.empty());
    _nothing->setVisible(!_loading && !retryShown && _shown.empty());
    _authors->setVisible(_author.has_value());
    // Going back during a request would be undone when _pick resumes and sets the author, so the
    // button has no action until loading ends.
    if (_loading)
        _authors->setOnTap({});
    else
        _authors->setOnTap([this] { backToAuthors(); });
}

void OstrelPicker::rebuildRows()
{
    // The old rows go from the screen at once, later from memory: one of them
    // may be the row whose tap led here.
    for (Pressable* row : _rows) {
        row->hide();
        row->deleteLater();
    }
    _rows.clear();
    // takeAt hands over ownership of the item. Deleting it frees the layout's entry or the
    // trailing stretch, not the row widget, which deleteLater already takes care of.
    while (QLayoutItem* item = _listColumn->takeAt(0))
        delete item;
    for (const OstrelEntry& entry : _shown) {
        auto* row = new OstrelRow(entry, _list);
        // The entry is captured by value, since _shown may be replaced while this row still waits
        // for its deletion.
        row->setOnTap([this, entry] {
            runLogged(_pick(entry), QStringLiteral("reader: picking from the online library"));
        });
        _listColumn->addWidget(row);
        _rows.push_back(row);
    }
    _listColumn->addStretch(1);
}

QCoro::Task<std::optional<OstrelWork>> pickOstrelBook(QWidget* context)
{
    const std::optional<OstrelHost> host = ostrelHost();
    if (!host || !context || !context->window())
        co_return std::nullopt;
    QPointer<OstrelPicker> picker(new OstrelPicker(context->window(), *host));
    picker->start();
    // Holds a copy of the work outside the dialog, which may be gone by the time this coroutine
    // resumes.
    auto results = std::make_shared<std::optional<OstrelWork>>();
    QObject::connect(picker, &WindowModal::answered, picker, [picker, results] {
        if (picker)
            *results = picker->result();
    });
    // This wait connects to the signal after the slot above, and Qt calls slots in the order of
    // connection, so the copy is made before the answer is looked at.
    const int answer = co_await qCoro(picker.data(), &WindowModal::answered);
    if (answer != OstrelPicker::picked)
        co_return std::nullopt;
    co_return *results;
}

}  // namespace kestu
