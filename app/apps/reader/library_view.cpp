#include "app/apps/reader/library_view.h"

#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/app_host.h"
#include "app/apps/reader/library.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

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
    RowIcon(Icon icon, QColor KestuSkin::*colour, double size, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
        , _colour(colour)
        , _size(size)
    {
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
        onLanguageChange(subtitle, [subtitle, book] { subtitle->setText(bookRowSubtitle(book)); });
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto* removeButton = new IconButton(Icons::deleteForever, 36, this);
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
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skin.radius, skin.radius);
        painter.end();
        Pressable::paintEvent(event);
    }
};

}  // namespace

QString bookRowSubtitle(const Book& book)
{
    const AppLocalizations& s = appStrings();
    QStringList parts;
    if (book.restricted) {
        parts << s.mediaRestricted();
    } else {
        parts << formatName(book.format).toUpper();
        const long percent = std::lround(book.progress() * 100);
        if (percent > 0)
            parts << QString::number(percent) + QStringLiteral("%");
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
    header->addWidget(new AppExitArrow(_header));
    _title = new QLabel(_header);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(textPx(24));
    titleFont.setBold(true);
    _title->setFont(titleFont);
    followSkinText(_title, &KestuSkin::text);
    header->addWidget(_title, 1);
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

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _list = new QWidget;
    _list->setAutoFillBackground(false);
    _listColumn = new QVBoxLayout(_list);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(10);
    _scroll->setWidget(_list);
    column->addWidget(_scroll, 1);

    _spinner = new Spinner(28, this);
    onLanguageChange(this, [this] {
        _title->setText(appStrings().readerLibrary());
        _empty->setText(appStrings().readerEmpty());
    });
    onSkinChange(this, [this] { update(); });
    rebuild();
    runLogged(startUp(), QStringLiteral("reader: the shelf"));
}

QCoro::Task<void> LibraryView::startUp()
{
    QPointer<LibraryView> self(this);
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
    _books = std::move(books);
    _loading = false;
    rebuild();
    Q_EMIT loaded();
}

QCoro::Task<void> LibraryView::open(Book book)
{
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
    book.path = *ready;
    // A book the store lacks goes up with the next sync.
    if (book.docId == 0 && !book.localOnly)
        runLogged(Library::sync(), QStringLiteral("reader: shelf sync"));
    _open(book);
}

QCoro::Task<void> LibraryView::remove(QString id)
{
    QPointer<LibraryView> self(this);
    co_await Library::remove(id);
    if (self)
        co_await reload();
}

void LibraryView::rebuild()
{
    _spinner->setVisible(_loading);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _header->setVisible(!_loading);
    _empty->setVisible(!_loading && _books.empty());
    _scroll->setVisible(!_loading && !_books.empty());
    for (QWidget* row : _rows)
        row->deleteLater();
    _rows.clear();
    while (QLayoutItem* item = _listColumn->takeAt(0))
        delete item;
    // The newest book stands lowest, next to the button below.
    _listColumn->addStretch(1);
    for (auto it = _books.rbegin(); it != _books.rend(); ++it) {
        const Book book = *it;
        auto* row = new BookRow(book, _opening == book.id, [this, id = book.id] {
            runLogged(remove(id), QStringLiteral("reader: removing a book"));
        }, _list);
        row->setOnTap([this, book] { runLogged(open(book), QStringLiteral("reader: opening a book")); });
        _listColumn->addWidget(row);
        _rows.insert(_rows.begin(), row);
    }
    _list->adjustSize();
    QScrollBar* bar = _scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LibraryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), skinOf(this).main);
}

}  // namespace kestu
