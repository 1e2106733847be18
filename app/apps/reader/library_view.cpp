/*
 * Draws the shelf as a column of book cards and carries out adding, opening and removing books.
 * Changes go through Library, which holds the stored list; the view then reloads it into _books
 * and rebuild() makes new rows from that copy. Flags for loading, opening, adding and uploading
 * decide what is visible and which requests are refused. The work runs in coroutines that can
 * outlast the widget, so they hold a QPointer to it and test that after a wait before touching
 * members. At the start the stored shelf is shown first, then synchronised with the server and
 * shown again; additions from the online library wait for that first round.
 */
#include "app/apps/reader/library_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/apps/app_host.h"
#include "app/apps/reader/documents.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/ostrel_picker.h"
#include "app/apps/reader/reader_list.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/net/session.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"
#include "app/widgets/window_modal.h"
#include "app/widgets/window_question.h"
#include "platform/file_actions.h"

namespace kestu {

namespace {

// The order of the tests is a precedence: a restricted book shows the block icon even when its
// file is missing, and a missing file hides the format icon.
Icon rowIcon(const Book& book)
{
    if (book.restricted)
        return Icons::block;
    if (!book.isDownloaded())
        return Icons::cloudDownload;
    switch (book.format) {
    case BookFormat::pdf:
        return Icons::pictureAsPdf;
    case BookFormat::epub:
        return Icons::menuBook;
    case BookFormat::fb2:
        return Icons::book;
    case BookFormat::txt:
    case BookFormat::docx:
    case BookFormat::doc:
        return Icons::description;
    case BookFormat::unsupported:
        break;
    }
    return Icons::helpOutline;
}

// An icon in the skin's colour, repainted with the skin.
class RowIcon : public QWidget {
public:
    // The colour is a pointer to a skin member, not a colour value, so each paint reads it from
    // the current skin and a skin change needs no more than an update().
    RowIcon(Icon icon, QColor KestuSkin::*colour, double size, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _colour(colour)
        , _size(size)
    {
        // Leaves 4 pixels around the icon on each side: size 24 gives a 32 by 32 widget.
        setFixedSize(int(size) + 8, int(size) + 8);
        onSkinChange(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintIcon(painter, _icon, rect(), _size, skinOf(this).*_colour);
    }

private:
    Icon _icon;
    QColor KestuSkin::*_colour;
    double _size;
};

// One book of the shelf: a card with a hairline border.
class BookRow : public Pressable {
public:
    BookRow(const Book& book, bool opening, std::function<void()> remove, QWidget* parent)
        : Pressable(parent)
    {
        setBorderRadius(skinOf(this).radius);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 6, 10);
        row->setSpacing(12);
        // The spinner takes the icon's place while this book is being fetched. A row never
        // switches between the two by itself; LibraryView::open() rebuilds the rows when the state
        // changes.
        if (opening) {
            row->addWidget(new Spinner(20, this));
        } else {
            const bool subdued = book.restricted || !book.isDownloaded();
            row->addWidget(new RowIcon(rowIcon(book), subdued ? &KestuSkin::subtext : &KestuSkin::accent, 24, this));
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(book.title, this);
        title->setWordWrap(true);
        QFont titleFont = title->font();
        titleFont.setPixelSize(textPx(15));
        titleFont.setWeight(QFont::DemiBold);
        title->setFont(titleFont);
        followSkinText(title, book.restricted ? &KestuSkin::subtext : &KestuSkin::text);
        auto* subtitle = new QLabel(this);
        QFont small = subtitle->font();
        small.setPixelSize(textPx(12));
        subtitle->setFont(small);
        followSkinText(subtitle, &KestuSkin::subtext);
        // The lambda keeps its own copy of the book, so a later language change does not depend on
        // the view's _books, which reload() replaces.
        onLanguageChange(subtitle, [subtitle, book] { subtitle->setText(bookRowSubtitle(book)); });
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        // Whether the button exists is settled when the row is made: a writer set afterwards shows
        // up with the next rebuild. The tap tests again because the writer may have been cleared
        // since, and calling an empty std::function throws.
        if (readerReviewWriter()) {
            auto* review = new IconButton(Icons::rateReview, 36, this);
            review->setObjectName(QStringLiteral("review"));
            review->setOnTap([this, title = book.title] {
                if (readerReviewWriter())
                    readerReviewWriter()(window(), title);
            });
            onLanguageChange(review, [review] { review->setToolTip(appStrings().reviewWrite()); });
            row->addWidget(review);
        }
        auto* removeButton = new IconButton(Icons::deleteForever, 36, this);
        removeButton->setObjectName(QStringLiteral("remove"));
        removeButton->setOnTap(std::move(remove));
        onLanguageChange(removeButton, [removeButton] { removeButton->setToolTip(appStrings().commonRemove()); });
        row->addWidget(removeButton);
        setAccessibleName(book.title);
        onSkinChange(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(skin.hairline, 1));
        painter.setBrush(skin.panel);
        // The half-pixel inset puts the 1-pixel pen on pixel centres and keeps it inside the
        // widget: for a width of 100 the outline runs from 0.5 to 99.5. Without it, half of the
        // line would fall outside and be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
        // Ended before the base class paints, since a widget can have one active painter at a
        // time. Whatever the base draws lands on top of the card.
        painter.end();
        Pressable::paintEvent(event);
    }
};

// The header's way into the online library: a search icon and the
// library's host name, in the accent tone.
class OstrelButton : public Pressable {
public:
    OstrelButton(QString label, QWidget* parent)
        : Pressable(parent)
        , _label(std::move(label))
    {
        setBorderRadius(8);
        setAccessibleName(_label);
        followSkin(this);
    }

    QSize sizeHint() const override
    {
        // The 44 covers the 40 pixels that paintEvent keeps from the text, plus 4 spare so that
        // rounding does not elide a label that fits. A label 100 wide gives 144, of which the text
        // gets 104. Change these numbers together with the rectangles in paintEvent.
        return {QFontMetrics(labelFont()).horizontalAdvance(_label) + 44, 36};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Mirrored by hand for right-to-left layouts. At width 144 the icon covers 8 to 30 and the
        // text 34 to 138; mirrored, the icon covers 114 to 136 and the text 6 to 110.
        const QRectF icon = rtl ? QRectF(width() - 30, 0, 22, height()) : QRectF(8, 0, 22, height());
        paintIcon(painter, Icons::search, icon, 18, skin.accent);
        painter.setFont(labelFont());
        painter.setPen(skin.accent);
        const QRectF text = rtl ? QRectF(6, 0, width() - 40, height()) : QRectF(34, 0, width() - 40, height());
        // The text direction follows the label's own script, while its side follows the widget's
        // layout. AlignAbsolute keeps the two apart: without it Qt would swap left and right when
        // the painter's direction is right-to-left.
        painter.setLayoutDirection(_label.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                         painter.fontMetrics().elidedText(_label, Qt::ElideRight, int(text.width())));
        painter.end();
        Pressable::paintEvent(event);
    }

private:
    // Shared by sizeHint() and paintEvent(), so the measured width and the drawn text agree.
    QFont labelFont() const
    {
        QFont font = this->font();
        font.setPixelSize(textPx(14));
        font.setWeight(QFont::DemiBold);
        return font;
    }

    QString _label;
};

// Gives 0 when nobody is signed in. _addFromOstrel() compares the value before and after its waits
// to notice a change of user.
std::uint64_t libraryViewUser()
{
    const User* user = session().user();
    return user ? user->id() : 0;
}

}  // namespace

// Returns a reference to one shared slot, so a caller installs the writer by assigning to the
// result. While it is empty, rows are built without a review button. Being a local static, it is
// constructed on first use and can be assigned during start-up of other code.
std::function<void(QWidget*, QString)>& readerReviewWriter()
{
    static std::function<void(QWidget*, QString)> writer;
    return writer;
}

// The result has three states: true to keep the file on this device, false for Cancel, none for a
// dismissal. The size is in bytes and is shown in whole units of 1,048,576, rounded to nearest:
// 52,953,088 bytes is 50.5 and shows as 51.
QCoro::Task<std::optional<bool>> askKeepHere(QWidget* context, qint64 size)
{
    // Keep here answers 1, Cancel 0, a dismissal -1.
    const int megabytes = int(std::lround(double(size) / 1'048'576.0));
    constexpr int limit = int(Documents::kUploadLimit / 1'048'576);
    QPointer<WindowQuestion> question(new WindowQuestion(
        context->window(), {false, 400, 20}, -1,
        {.title = [] { return appStrings().readerKeepHereTitle(); },
         .body = [megabytes] { return appStrings().readerKeepHereBody(megabytes, limit); },
         .action = [] { return appStrings().readerKeepHere(); },
         .actionName = QStringLiteral("keepHere")}));
    question->setObjectName(QStringLiteral("readerKeepHere"));
    const int answer = co_await qCoro(question.data(), &WindowModal::answered);
    if (answer < 0)
        co_return std::nullopt;
    co_return answer == 1;
}

QString bookRowSubtitle(const Book& book)
{
    const AppLocalizations& s = appStrings();
    QStringList parts;
    if (book.restricted) {
        parts << s.mediaRestricted();
    } else {
        parts << formatName(book.format).toUpper();
        // Rounded before the test, so a start too small to count is left out: progress 0.004 gives
        // 0 and adds nothing, 0.426 gives 43.
        const long percent = std::lround(book.progress() * 100);
        if (percent > 0)
            parts << s.readerPercentRead(percent);
        if (!book.isDownloaded())
            parts << s.readerTapToFetch();
    }
    if (book.localOnly)
        parts << s.readerOnThisDevice();
    return parts.join(QStringLiteral(" \u00B7 "));
}

LibraryView::LibraryView(std::function<void(Book)> open, QWidget* parent)
    : QWidget(parent)
    , _open(std::move(open))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(10);

    _header = new QWidget(this);
    auto* header = new QHBoxLayout(_header);
    header->setContentsMargins(0, 0, 0, 0);
    _title = addAppTitle(header, _header);
    // Without a host there is no button, which is why placeOstrelButton() tests the pointer first.
    if (const std::optional<OstrelHost> host = ostrelHost()) {
        header->addStretch(1);
        _ostrel = new OstrelButton(host->name(), _header);
        _ostrel->setObjectName(QStringLiteral("ostrel"));
        header->addWidget(_ostrel);
    }
    column->addWidget(_header);

    _empty = new QLabel(this);
    _empty->setWordWrap(true);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setContentsMargins(28, 28, 28, 28);
    QFont emptyFont = _empty->font();
    emptyFont.setPixelSize(textPx(14));
    _empty->setFont(emptyFont);
    followSkinText(_empty, &KestuSkin::subtext);
    column->addWidget(_empty, 1);

    // Also fills in _list and _listColumn, which rebuild() needs. The scroll area and the empty
    // label both have stretch 1, and rebuild() shows at most one of them.
    _scroll = readerScrollColumn(this, _list, _listColumn, 10);
    column->addWidget(_scroll, 1);

    _uploadLine = new QWidget(this);
    auto* uploadRow = new QHBoxLayout(_uploadLine);
    uploadRow->setContentsMargins(0, 0, 0, 0);
    uploadRow->setSpacing(8);
    uploadRow->addStretch(1);
    uploadRow->addWidget(new Spinner(14, _uploadLine));
    auto* uploading = new QLabel(_uploadLine);
    QFont uploadFont = uploading->font();
    uploadFont.setPixelSize(textPx(12));
    uploading->setFont(uploadFont);
    followSkinText(uploading, &KestuSkin::subtext);
    uploadRow->addWidget(uploading);
    uploadRow->addStretch(1);
    column->addWidget(_uploadLine);

    _openFile = new GlossyButton(QString(), [this] {
        runLogged(addFromDevice(), QStringLiteral("reader: adding a file"));
    }, true, 0.8, {}, this);
    _openFile->setObjectName(QStringLiteral("openFile"));
    column->addWidget(_openFile);

    // Not put in the layout: it floats over the view, and placeSpinner() centres it by hand.
    _spinner = new Spinner(28, this);
    onLanguageChange(this, [this, uploading] {
        _title->setText(appStrings().readerLibrary());
        _empty->setText(appStrings().readerEmpty());
        uploading->setText(appStrings().readerUploading());
        _openFile->setLabel(appStrings().readerOpenFile());
    });
    onSkinChange(this, [this] { update(); });
    // Has to come after the widgets are made, because rebuild() and the placeSpinner() it calls
    // use nearly all of them without null checks.
    rebuild();
    runLogged(startUp(), QStringLiteral("reader: the shelf"));
}

QCoro::Task<void> LibraryView::startUp()
{
    // However this ends, an addition waiting for it goes on.
    struct Finished {
        Completer<bool> done;
        ~Finished() { done.complete(true); }
    } finished{_initialSync};
    QPointer<LibraryView> self(this);
    // Shows what is stored here before the network is asked, so a slow server does not hold back
    // the shelf. The second reload brings in what the synchronisation changed.
    co_await reload();
    if (!self)
        co_return;
    co_await Library::sync();
    if (!self)
        co_return;
    co_await reload();
    if (self)
        _synced = true;
}

QCoro::Task<void> LibraryView::reload()
{
    QPointer<LibraryView> self(this);
    std::vector<Book> books = co_await Library::load();
    if (!self)
        co_return;
    // Members are touched only after the check above. This also ends the loading state, whoever
    // began it, and the rows are in place before loaded() is emitted.
    _books = std::move(books);
    _loading = false;
    rebuild();
    Q_EMIT loaded();
}

// Takes the book by value: the rebuild below discards the row whose tap handler holds the
// original, and the copy in the coroutine must last across the wait.
QCoro::Task<void> LibraryView::open(Book book)
{
    // One book at a time: a tap on any row is ignored until the fetch under way has finished.
    if (_opening)
        co_return;
    QPointer<LibraryView> self(this);
    _opening = book.id;
    rebuild();
    const std::optional<QString> ready = co_await Library::ensureDownloaded(book);
    if (!self)
        co_return;
    _opening.reset();
    rebuild();
    if (!ready) {
        showAppToast(book.restricted ? appStrings().mediaRestricted() : appStrings().readerFetchFailed());
        co_return;
    }
    // The reader gets the path just confirmed, which may differ from the one in the row's copy
    // when the file had to be fetched.
    book.path = *ready;
    // A book the store lacks goes up with the next sync.
    if (book.docId == 0 && !book.localOnly)
        runLogged(Library::sync(), QStringLiteral("reader: shelf sync"));
    _open(book);
}

// The id is a copy because the row that supplied it is replaced by the reload. The removal itself
// does not need the view, so it completes even if the view closes.
QCoro::Task<void> LibraryView::remove(QString id)
{
    QPointer<LibraryView> self(this);
    co_await Library::remove(id);
    if (self)
        co_await reload();
}

void LibraryView::placeOstrelButton()
{
    if (!_ostrel)
        return;
    // The tap handler is removed while an addition or upload runs. The button does not watch these
    // flags, so code that changes them must call placeSpinner(), which comes here.
    if (_busy || _uploading)
        _ostrel->setOnTap({});
    else
        _ostrel->setOnTap([this] { runLogged(_addFromOstrel(), QStringLiteral("reader: the online library")); });
}

// Brings the spinner, upload line, file button and online-library button into line with the flags,
// without touching the rows. It runs on every resize as well, since the spinner's position depends
// on the view's size: a 28-wide spinner in a 400-wide view goes to x = 186.
void LibraryView::placeSpinner()
{
    placeOstrelButton();
    _spinner->setVisible(_loading);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _uploadLine->setVisible(!_loading && _uploading);
    _openFile->setVisible(!_loading);
}

void LibraryView::resizeEvent(QResizeEvent*) { placeSpinner(); }

// Sets both flags together. A later reload() clears the loading one, while the uploading one stays
// until the end of addFile()'s upload or another call here.
void LibraryView::showBusy(bool loading, bool uploading)
{
    _loading = loading;
    _uploading = uploading;
    rebuild();
}

QCoro::Task<void> LibraryView::addFromDevice()
{
    if (_adding || _busy)
        co_return;
    const platform::DialogChoice choice = platform::fileActions().askOpenPath(window(), QString());
    // No path or an empty one means no file was chosen, and nothing has changed yet.
    if (!choice.path || choice.path->isEmpty())
        co_return;
    QPointer<LibraryView> self(this);
    // Stays set until addFile() has finished, its upload included, so a second file from the
    // device is refused until then.
    _adding = true;
    auto adding = addFile(*choice.path);
    co_await adding;
    if (self)
        _adding = false;
}

QCoro::Task<void> LibraryView::_addFromOstrel()
{
    const std::uint64_t user = libraryViewUser();
    if (user == 0 || _busy || _uploading)
        co_return;
    QPointer<LibraryView> self(this);
    auto picking = pickOstrelBook(this);
    const std::optional<OstrelWork> pick = co_await picking;
    // The picker may stay open for long. A text picked under one account must not land on the
    // shelf of another, so the user is compared again here and after later waits.
    if (!self || !pick || libraryViewUser() != user)
        co_return;
    _busy = true;
    placeSpinner();

    QString path;
    bool kept = false;
    try {
        // The first synchronisation cannot race this addition.
        auto syncing = _initialSync.future();
        co_await syncing;
        auto finding = Library::booksDir();
        const QString folder = co_await finding;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        // Set before the file is opened, so the clean-up at the end also finds a file that was
        // only partly written.
        path = folder + QLatin1Char('/') + QString::number(micros.count())
               + QStringLiteral("_ostrel-") + pick->id + QStringLiteral(".txt");
        QFile file(path);
        // write() may leave the text in a buffer, so the flush is checked too: a full disk can
        // show up only there. The file is closed before it is hashed by path.
        if (!file.open(QIODevice::WriteOnly) || file.write(pick->text.toUtf8()) < 0 || !file.flush())
            throw DocumentError(file.errorString());
        file.close();
        auto hashing = Documents::hashOf(path);
        const QString hash = co_await hashing;
        auto loading = Library::load();
        const std::vector<Book> shelf = co_await loading;
        // If the view is gone or the user has changed, nothing is added; kept stays false and the
        // new file is deleted below.
        if (self && libraryViewUser() == user) {
            QString id = QStringLiteral("ostrel:") + pick->id;
            // The same work again, or the same text, is the entry already there.
            const auto same = std::find_if(shelf.begin(), shelf.end(), [&](const Book& book) {
                return book.id == id || (!hash.isEmpty() && book.sha256 == hash);
            });
            // Taking over the existing id makes Library::add() answer that entry instead of adding
            // a second. If the shelf has "file:a.txt" with the same hash, the new text uses that
            // id, not its "ostrel:" one.
            if (same != shelf.end())
                id = same->id;
            Book book;
            book.id = id;
            book.title = pick->title;
            book.path = path;
            book.format = BookFormat::txt;
            book.addedAt = QDateTime::currentDateTime();
            book.sha256 = hash;
            auto storing = Library::add(book);
            const Book stored = co_await storing;
            // True for a new entry, and for an old one whose file was gone and which took this
            // path. False when the old entry still has its own file, so this one is surplus.
            kept = stored.path == path;
            if (self && libraryViewUser() == user) {
                auto reloading = reload();
                co_await reloading;
                if (self) {
                    auto syncingAgain = Library::sync();
                    co_await syncingAgain;
                }
                if (self) {
                    auto again = reload();
                    co_await again;
                }
            }
        }
    } catch (...) {
        if (self)
            showAppToast(appStrings().readerFetchFailed());
    }
    // Covers every way out of the block above: a failed write, a changed user, a duplicate. A file
    // the shelf refers to is spared even if a later step, such as the synchronisation, throws.
    if (!path.isEmpty() && !kept && QFileInfo::exists(path))
        QFile::remove(path);
    if (self) {
        // Reached after failures as well, because the handler above swallows every exception;
        // otherwise the online-library button would stay dead.
        _busy = false;
        placeSpinner();
    }
}

QCoro::Task<void> LibraryView::addFile(QString source)
{
    QPointer<LibraryView> self(this);
    const QFileInfo info(source);
    const QString name = info.fileName();
    const BookFormat format = formatOf(name);
    if (format == BookFormat::unsupported) {
        showAppToast(appStrings().errReaderFormat());
        co_return;
    }
    const qint64 size = info.size();
    // A file of exactly the limit may still be uploaded; one byte more and the user is asked
    // whether to keep it on this device alone.
    const bool keepHere = size > Documents::kUploadLimit;
    if (keepHere) {
        auto asking = askKeepHere(this, size);
        const std::optional<bool> keep = co_await asking;
        // Comparing the optional with true rejects both Cancel and a dismissal, since an empty
        // optional is unequal to true.
        if (!self || keep != true)
            co_return;
    }

    auto finding = Library::booksDir();
    const QString folder = co_await finding;
    // Never over a file the shelf may hold: a second copy in the same
    // millisecond takes a number.
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    QString copy = folder + QLatin1Char('/') + stamp + QLatin1Char('_') + name;
    // With stamp 1000 and a.txt the names tried are 1000_a.txt, 1000-1_a.txt, 1000-2_a.txt and so
    // on. QFile::copy() refuses an existing target, so a free name is required.
    for (int n = 1; QFileInfo::exists(copy); ++n)
        copy = folder + QLatin1Char('/') + stamp + QLatin1Char('-') + QString::number(n) + QLatin1Char('_') + name;
    if (!QFile::copy(source, copy)) {
        QFile::remove(copy);
        showAppToast(appStrings().readerCouldNotRead(QFile(source).errorString()));
        co_return;
    }

    // A different file under a name already on the shelf gets an id of its
    // own; the same file again is the entry already there.
    QString hash;
    try {
        auto hashing = Documents::hashOf(copy);
        hash = co_await hashing;
    } catch (const DocumentError& error) {
        QFile::remove(copy);
        showAppToast(appStrings().readerCouldNotRead(error.message()));
        co_return;
    }
    QString id = QStringLiteral("file:") + name;
    auto loading = Library::load();
    const std::vector<Book> shelf = co_await loading;
    const auto same = std::find_if(shelf.begin(), shelf.end(), [&](const Book& b) { return b.id == id; });
    if (same != shelf.end()) {
        QString theirs = same->sha256;
        // An entry may have no hash recorded, in which case its file is hashed now if it is here.
        // If that fails, the hash stays empty and the book counts as the same one, so
        // Library::add() answers the existing entry.
        if (theirs.isEmpty() && QFileInfo(same->path).isFile()) {
            try {
                auto hashingTheirs = Documents::hashOf(same->path);
                theirs = co_await hashingTheirs;
            } catch (const DocumentError&) {
            }
        }
        if (!theirs.isEmpty() && theirs != hash)
            id += QLatin1Char('#') + hash.left(8);
    }

    Book book;
    book.id = id;
    book.title = bookTitle(name);
    book.path = copy;
    book.format = format;
    book.addedAt = QDateTime::currentDateTime();
    book.sha256 = hash;
    book.localOnly = keepHere;
    auto storing = Library::add(book);
    const Book stored = co_await storing;
    // The entry already there keeps its own file: this copy is nobody's.
    if (stored.path != copy)
        QFile::remove(copy);
    if (!self)
        co_return;
    auto reloading = reload();
    co_await reloading;
    // Judged by the stored entry, not by the file just chosen: an older entry may already have a
    // document or be kept on this device. One with no document is uploaded now, from its own file.
    if (!self || stored.localOnly || stored.docId != 0)
        co_return;

    try {
        auto uploading = Documents::add(stored.path, name, formatName(format), stored.title,
                                        QStringLiteral("application/octet-stream"), [self] {
                                            // The view may have closed by the time this is called,
                                            // so it goes through the guarded pointer and not
                                            // through this.
                                            if (!self)
                                                return;
                                            self->_uploading = true;
                                            self->placeSpinner();
                                        });
        const Document document = co_await uploading;
        // Done without testing the view: the document now exists in the store, and the shelf entry
        // must learn its id even if the screen has closed.
        auto attaching = Library::attachDocument(stored.id, document.id(), QString::fromStdString(document.sha256()));
        co_await attaching;
    } catch (const DocumentError& error) {
        // The book is already on the shelf, so the failure costs only the upload, and the message
        // says it was saved here.
        showAppToast(appStrings().readerSavedHere(error.message()));
    } catch (const std::exception& error) {
        showAppToast(appStrings().readerSavedHere(QString::fromUtf8(error.what())));
    }
    if (!self)
        co_return;
    // Both handlers fall through to this point, so the upload line disappears after a failure too.
    _uploading = false;
    placeSpinner();
    auto again = reload();
    co_await again;
}

// Throws away all rows and makes new ones from _books, _opening and _loading, then scrolls to the
// bottom. Call it after changing any of these; for the busy and uploading flags placeSpinner() is
// enough.
void LibraryView::rebuild()
{
    placeSpinner();
    _header->setVisible(!_loading);
    _empty->setVisible(!_loading && _books.empty());
    _scroll->setVisible(!_loading && !_books.empty());
    // The old rows go at once from the screen; deleted later, since one of
    // them may be the row whose tap asked for this.
    for (QWidget* row : _rows) {
        row->hide();
        row->deleteLater();
    }
    _rows.clear();
    // takeAt() hands over the layout item, which must be deleted here. That does not delete the
    // row widget, which is dealt with above.
    while (QLayoutItem* item = _listColumn->takeAt(0))
        delete item;
    // The newest book stands lowest, next to the button below.
    _listColumn->addStretch(1);
    // _books is newest first, so it is walked backwards: C, B, A becomes the stretch, then A, B, C
    // from top to bottom. Inserting at the front of _rows keeps that list in the order of _books.
    for (auto it = _books.rbegin(); it != _books.rend(); ++it) {
        const Book book = *it;
        auto* row = new BookRow(book, _opening == book.id, [this, id = book.id] {
            runLogged(remove(id), QStringLiteral("reader: removing a book"));
        }, _list);
        // The handlers hold copies of the book and id, not references into _books, which a reload
        // may replace while the row is still shown.
        row->setOnTap([this, book] { runLogged(open(book), QStringLiteral("reader: opening a book")); });
        _listColumn->addWidget(row);
        _rows.insert(_rows.begin(), row);
    }
    // The list's width is the viewport's (its own hint would narrow it and
    // pin it to the left in either direction), then it starts at the bottom.
    _list->resize(_scroll->viewport()->width(), std::max(_scroll->viewport()->height(), _list->sizeHint().height()));
    QScrollBar* bar = _scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    // The rows' layout settles on a later turn, and the range with it.
    QMetaObject::invokeMethod(bar, [bar] { bar->setValue(bar->maximum()); }, Qt::QueuedConnection);
}

void LibraryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), skinOf(this).main);
}

}  // namespace kestu
