/*
 * Shows one text book a page at a time: it parses the book, splits the text into pages for the
 * current size and font, and turns between them with a slide. load() fetches the text,
 * placeChildren() leads to paginateFor(), and startPagination() takes the pages from the cache or
 * from a running layout. _charOffset is the lasting reading place, while _page is an index that
 * holds for one layout only; a new layout finds the page again from the offset. Input arrives
 * through an event filter on the page area, and finished turns go through onPageChanged() to the
 * position saver.
 */
#include "app/apps/reader/reading_view.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/reader/book_page_text.h"
#include "app/apps/reader/page_cache.h"
#include "app/apps/reader/position_saver.h"
#include "app/apps/reader/reader_settings.h"
#include "app/apps/reader/reader_toolbar.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr int kSidePadding = 22;
constexpr int kTopPadding = 10;
constexpr int kFooterHeight = 30;
// Movement up to this many pixels still counts as a tap. A sideways drag longer than this but
// shorter than the swipe distance does nothing.
constexpr double kMoveSlop = 8;
constexpr double kSwipeDistance = 40;

// Scales the alpha the colour already has instead of replacing it.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(colour.alphaF() * alpha);
    return colour;
}

void paintBar(QPainter& painter, const QRectF& track, double progress, const QColor& trackColour,
              const QColor& barColour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, 2, 2);
    // With no progress the track is drawn alone; a bar of zero width is not attempted.
    if (progress <= 0)
        return;
    QRectF bar = track;
    bar.setWidth(track.width() * std::clamp(progress, 0.0, 1.0));
    painter.setBrush(barColour);
    painter.drawRoundedRect(bar, 2, 2);
}

// The page number under the page, with the layout's progress while it runs.
class ReadingFooter : public QWidget {
public:
    // Holds no state of its own: it asks the view for the text and progress when it paints, so the
    // view must update it whenever those change.
    explicit ReadingFooter(const ReadingView* view, QWidget* parent)
        : QWidget(parent)
        , _view(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = paperColours(readerSettings().value().paper).ink;
        if (_view->isLayingOut()) {
            paintBar(painter, QRectF(40, 4, std::max(0, width() - 80), 2), _view->layoutProgress(), withAlpha(ink, 0.12),
                     withAlpha(ink, 0.45));
        }
        QFont font = painter.font();
        font.setPixelSize(textPx(12));
        painter.setFont(font);
        painter.setPen(withAlpha(ink, 0.55));
        // Starts 10 pixels down, clear of the progress bar, which takes up 4 to 6.
        painter.drawText(rect().adjusted(0, 10, 0, 0), Qt::AlignHCenter | Qt::AlignTop, _view->footerText());
    }

private:
    const ReadingView* _view;
};

// The reading light's level while a drag moves it; it takes no input.
class LightBadge : public QWidget {
public:
    explicit LightBadge(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The notifier outlives the badge; with the badge as context the connection ends when it
        // is destroyed.
        connect(&ReadingLight::showing(), &ChangeNotifier::changed, this, [this] {
            setVisible(ReadingLight::showing().value().has_value());
            update();
        });
        setVisible(ReadingLight::showing().value().has_value());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const std::optional<double> level = ReadingLight::showing().value();
        if (!level)
            return;
        const ReaderPaperColours colours = paperColours(readerSettings().value().paper);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = painter.font();
        font.setPixelSize(textPx(14));
        font.setBold(true);
        const QString label = QString::number(std::lround(*level * 100)) + QStringLiteral("%");
        const int textWidth = QFontMetrics(font).horizontalAdvance(label);
        // The width is 16 of padding on either side, the icon's 18, a gap of 8 and the text: a
        // label 30 wide gives a box of 88.
        const QSizeF box(18 + 8 + textWidth + 32, 44);
        const QRectF card(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(colours.ink, 0.82));
        painter.drawRoundedRect(card, 12, 12);
        paintIcon(painter, Icons::brightness6, QRectF(card.left() + 16, card.top(), 18, card.height()), 18,
                  colours.background);
        painter.setFont(font);
        painter.setPen(colours.background);
        painter.drawText(QRectF(card.left() + 16 + 18 + 8, card.top(), textWidth + 4, card.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, label);
    }
};

}  // namespace

ReadingView::ReadingView(Book book, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , _book(std::move(book))
    , _close(std::move(close))
    , _charOffset(std::max<std::int64_t>(0, _book.charOffset))
    , _saver(std::make_unique<PositionSaver>(_book.id))
{
    _area = new QWidget(this);
    // The two page widgets and the badge let mouse events through, so presses on the text reach
    // the area and with it the filter.
    _area->installEventFilter(this);
    // Two page widgets, since a turn needs the old and the new page side by side. At rest only
    // _shown is visible.
    _shown = new BookPageText(_area);
    _incoming = new BookPageText(_area);
    for (BookPageText* page : {_shown, _incoming}) {
        page->setAttribute(Qt::WA_TransparentForMouseEvents);
        page->hide();
    }
    _badge = new LightBadge(_area);
    _footer = new ReadingFooter(this, this);
    _spinner = new Spinner(28, this);
    _toolbar = new ReaderToolbar(
        _book.title, [this] { _close(); }, [this] { setFont(-1); }, [this] { setFont(+1); }, this);

    ReadingLight::begin();
    connect(&readerSettings(), &ChangeNotifier::changed, this, [this] { onSettingsChanged(); });
    onSkinChange(this, [this] { update(); });
    // Needs all the child widgets above. It runs again when load() has the content.
    build();
    runLogged(load(), QStringLiteral("reader: opening a book"));
}

ReadingView::~ReadingView()
{
    // A parse still running on its worker is of no use any more.
    _stopParse->store(true);
    ReadingLight::end();
    // The callbacks of the timers and of the running layout use this view, so they are stopped
    // before it goes.
    _pending.stop();
    _turnTick.stop();
    _run.reset();
    // This may only leave the position pending; the saver writes it when it is destroyed as a
    // member, after this body.
    persist();
}

QCoro::Task<void> ReadingView::load()
{
    // The view can be closed while the book is being parsed, so this is checked before any member
    // is touched after the wait.
    QPointer<ReadingView> self(this);
    BookContent content = co_await parseBook(_book, _stopParse);
    if (!self)
        co_return;
    _content = std::move(content);
    // An empty text after an error also keeps persist() from overwriting the stored position.
    _text = _content->error ? QString() : _content->text();
    if (!_content->title.isEmpty() && !_content->error) {
        // The title inside the book is known only now, and a toolbar takes its title at
        // construction. The old one can be deleted directly, because build() keeps it hidden until
        // there is content.
        delete _toolbar;
        _toolbar = new ReaderToolbar(
            _content->title, [this] { _close(); }, [this] { setFont(-1); }, [this] { setFont(+1); }, this);
    }
    _loading = false;
    build();
}

// Switches between waiting, reading and the error message. It can run repeatedly: visibility is
// set afresh each time, while the error widgets are made once.
void ReadingView::build()
{
    const bool reading = !_loading && _content && !_content->error;
    _spinner->setVisible(_loading);
    _toolbar->setVisible(reading);
    _toolbar->setPaper(readerSettings().value().paper);
    _area->setVisible(reading);
    _footer->setVisible(reading);
    if (!_loading && _content && _content->error && !_error) {
        _error = new QWidget(this);
        auto* column = new QVBoxLayout(_error);
        column->setContentsMargins(28, 28, 28, 28);
        column->addStretch();
        auto* message = new QLabel(*_content->error, _error);
        message->setObjectName(QStringLiteral("reader error"));
        // The callback holds copies of the error's parts, so it words the message in a new
        // language without reaching into the view.
        onLanguageChange(message, [message, kind = _content->errorKind, detail = _content->errorDetail,
                                   bytes = _content->errorFileBytes] {
            message->setText(bookErrorText(kind, detail, bytes));
        });
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
        QFont font = message->font();
        font.setPixelSize(textPx(14));
        message->setFont(font);
        followSkinText(message, &KestuSkin::subtext);
        column->addWidget(message);
        column->addSpacing(20);
        _backButton = new GlossyButton(appStrings().readerBackToLibrary(), [this] { _close(); }, false, 0.8, {}, _error);
        onLanguageChange(_backButton, [button = _backButton] { button->setLabel(appStrings().readerBackToLibrary()); });
        column->addWidget(_backButton);
        column->addStretch();
        _error->show();
    }
    placeChildren();
    update();
}

void ReadingView::resizeEvent(QResizeEvent*) { placeChildren(); }

// placeChildren() holds the layout back while the view is hidden, so it has to be tried again on
// showing.
void ReadingView::showEvent(QShowEvent*) { placeChildren(); }

// Stacks toolbar, page area and footer without a layout. At a height of 800 they get 48, 722 and
// 30 pixels.
void ReadingView::placeChildren()
{
    const int toolbarHeight = _toolbar->sizeHint().height();
    _toolbar->setGeometry(0, 0, width(), toolbarHeight);
    const int areaHeight = std::max(0, height() - toolbarHeight - kFooterHeight);
    _area->setGeometry(0, toolbarHeight, width(), areaHeight);
    _footer->setGeometry(0, toolbarHeight + areaHeight, width(), kFooterHeight);
    _badge->setGeometry(_area->rect());
    _badge->raise();
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    if (_error)
        _error->setGeometry(rect());
    // During a turn stepTurn() places the two pages, and showing the page here would cut the slide
    // short.
    if (!_turn)
        showPage(_page);
    // Only once shown: before, the bars' heights are not final yet, and a
    // layout for a passing size would miss the page cache.
    if (isVisible() && _area->isVisibleTo(this) && _area->width() > 0 && _area->height() > 0)
        paginateFor(textArea());
}

// The space the text is laid out for. It must match the rectangle used in showPage(), or a page's
// text would not fit its widget: an area of 400 by 722 gives 356 by 702.
QSizeF ReadingView::textArea() const
{
    return QSizeF(std::max(0, _area->width() - 2 * kSidePadding), std::max(0, _area->height() - 2 * kTopPadding));
}

// Used for laying out as well as for showing, so the page breaks agree with what is drawn. The ink
// doesn't affect the breaks, which is why a change of paper needs no new layout.
PageStyle ReadingView::style() const
{
    PageStyle style;
    style.font = font();
    style.fontSize = _fontSize;
    style.lineHeight = 1.55;
    style.ink = paperColours(readerSettings().value().paper).ink;
    return style;
}

void ReadingView::paginateFor(QSizeF size)
{
    const double ratio = textScale();
    // This layout is already done or under way. A pending one is dropped as well: making the text
    // larger and then smaller again within the quiet time lays nothing out.
    if (_recorded && _recorded->size == size && _recorded->fontSize == _fontSize && _recorded->ratio == ratio) {
        _pending.stop();
        _pendingSize.reset();
        return;
    }
    // The first layout has no pages to go on showing meanwhile, so it doesn't wait.
    if (!_recorded) {
        startNow(size);
        return;
    }
    // Asking again for the same size doesn't restart the wait. startNow() reads the font size when
    // it fires, so several quick changes end in one layout with the last size.
    if (_pendingSize == size && _pending.isActive())
        return;
    _pendingSize = size;
    _pending.start(kRelayoutQuietMs, [this, size] { startNow(size); });
}

// Raising the generation makes results of earlier layouts void, wherever they are still waiting.
void ReadingView::startNow(QSizeF size)
{
    _pendingSize.reset();
    _recorded = Recorded{size, _fontSize, textScale()};
    _run.reset();
    const int generation = ++_generation;
    runLogged(startPagination(generation, size, style()), QStringLiteral("reader: laying out"));
}

QCoro::Task<void> ReadingView::startPagination(int generation, QSizeF size, PageStyle pageStyle)
{
    QPointer<ReadingView> self(this);
    const double scale = textScale();
    // The key is made of all that is varied here between layouts: the book, the font size, the
    // text scale and the area.
    const QString key = PageCache::keyOf(_book.id, pageStyle.fontSize, scale, size);
    const std::int64_t length = _text.size();
    std::optional<PageList> cached = co_await PageCache::load(key, length);
    // While the cache was being read the view may have closed or a newer layout may have begun.
    if (!self || generation != _generation)
        co_return;
    auto take = [this](PageList pages) {
        _pages = std::move(pages);
        // With no page yet, the one at the reading place is chosen. An index past the end falls
        // back to the last page: page 12 with only 8 laid out so far becomes index 7. An index
        // still in range stays for now, and restoreIfReady() corrects it.
        if (_page < 0 || _page >= int(_pages.size()))
            _page = _pages.empty() ? -1 : (_page < 0 ? pageForOffset(_pages, _charOffset) : int(_pages.size()) - 1);
        showPage(_page);
        restoreIfReady();
        _footer->update();
        _area->update();
        Q_EMIT pagesChanged();
    };
    if (cached) {
        _layingOut = false;
        take(std::move(*cached));
        co_return;
    }
    _layingOut = true;
    _footer->update();
    _area->update();
    // The callback gets the growing list of pages, so reading can start before the whole book is
    // laid out. Results of an older generation are ignored.
    _run = paginate(layoutDirection(), scale, size, pageStyle, _text,
                    [this, generation, key, length, take](const PageList& pages, bool complete) {
                        if (generation != _generation)
                            return;
                        // Cleared before the pages are taken, because restoreIfReady() and the
                        // footer depend on it.
                        if (complete)
                            _layingOut = false;
                        take(pages);
                        // Saved once complete; a partial list would later pass for the whole book.
                        if (complete)
                            runLogged(PageCache::save(key, length, pages), QStringLiteral("reader: caching pages"));
                    });
}

// Brings the view back to the reading place after a new layout, as soon as the pages reach that
// far.
void ReadingView::restoreIfReady()
{
    if (_pages.empty() || _charOffset <= 0)
        return;
    // The place isn't laid out yet: with an offset of 50000 and pages up to 20000, it waits for a
    // later list. Once the layout is complete there is nothing more to wait for.
    if (_charOffset >= _pages.back().end && _layingOut)
        return;
    const int target = pageForOffset(_pages, _charOffset);
    if (target == _page || _turn)
        return;
    // A jump, not a page the reader turned to: nothing is saved.
    _jumping = true;
    showPage(target);
    _jumping = false;
}

// Puts a page at rest without saving anything; reporting a turn is left to onPageChanged(). An
// index out of range, such as -1 before the first layout, hides both pages and leaves _page as it
// was.
void ReadingView::showPage(int index)
{
    if (index < 0 || index >= int(_pages.size())) {
        _shown->hide();
        _incoming->hide();
        return;
    }
    _page = index;
    const BookPage& page = _pages[std::size_t(index)];
    // A page is a range of the text with its end excluded.
    _shown->setPage(_text.mid(qsizetype(page.start), qsizetype(page.end - page.start)), style(), textScale());
    _shown->setGeometry(_area->rect().adjusted(kSidePadding, kTopPadding, -kSidePadding, -kTopPadding));
    _shown->show();
    _incoming->hide();
    _footer->update();
}

// Runs when a turn has landed. The start of the page becomes the reading place, which a later
// layout with another size or font looks up again.
void ReadingView::onPageChanged(int index)
{
    if (_jumping || index >= int(_pages.size()))
        return;
    _charOffset = _pages[std::size_t(index)].start;
    _footer->update();
    persist();
    Q_EMIT pageShown(index);
}

void ReadingView::persist()
{
    const std::int64_t total = _text.size();
    // Nothing has been parsed, or the parse failed; saving now would replace a good position with
    // an empty total.
    if (total == 0)
        return;
    _saver->save(_charOffset, total);
    _book.charOffset = _charOffset;
    _book.totalChars = total;
}

// At either limit the clamped size is unchanged and nothing happens. _charOffset isn't touched, so
// the reader stays at the same text in the new layout.
void ReadingView::setFont(double delta)
{
    const double size = std::clamp(_fontSize + delta, kLeastFont, kLargestFont);
    if (size == _fontSize)
        return;
    _fontSize = size;
    paginateFor(textArea());
}

void ReadingView::turn(int step)
{
    // A turn still sliding is finished at once, so quick taps all count: two taps on page 3 land
    // on 4 and start the slide to 5.
    if (_turn) {
        const int landed = _turn->to;
        _turn.reset();
        _turnTick.stop();
        showPage(landed);
        onPageChanged(landed);
    }
    const int target = _page + step;
    if (_page < 0 || target < 0 || target >= int(_pages.size()))
        return;
    // _page stays on the old page until the slide has landed.
    _turn = Turn{_page, target, clock().nowMs()};
    const BookPage& page = _pages[std::size_t(target)];
    _incoming->setPage(_text.mid(qsizetype(page.start), qsizetype(page.end - page.start)), style(), textScale());
    _incoming->show();
    // The first step places the incoming page just outside the area.
    stepTurn();
}

void ReadingView::stepTurn()
{
    if (!_turn)
        return;
    // Progress comes from the clock, not from counted frames, so late frames shorten the
    // animation's steps but not its pace.
    const std::int64_t elapsed = clock().nowMs() - _turn->startMs;
    const double t = std::clamp(double(elapsed) / kTurnMs, 0.0, 1.0);
    if (t >= 1) {
        const int landed = _turn->to;
        // Cleared first, so that the turn is over for whatever runs on landing.
        _turn.reset();
        _turnTick.stop();
        showPage(landed);
        onPageChanged(landed);
        return;
    }
    // Ease out: fast at first, settling at the end.
    const double eased = 1 - std::pow(1 - t, 3);
    const QRect base = _area->rect().adjusted(kSidePadding, kTopPadding, -kSidePadding, -kTopPadding);
    // Going forward moves the pages left, or right in a right-to-left layout. Halfway in time the
    // eased value is 0.875: in an area 400 wide the old page has moved by 350 and the new one is
    // 50 from its place.
    const int direction = (_turn->to > _turn->from ? 1 : -1) * (layoutDirection() == Qt::RightToLeft ? -1 : 1);
    const int shift = int(std::lround(eased * _area->width()));
    _shown->setGeometry(base.translated(-direction * shift, 0));
    _incoming->setGeometry(base.translated(direction * (_area->width() - shift), 0));
    // A frame's step, the last one landing on the turn's end.
    _turnTick.start(std::min<std::int64_t>(16, kTurnMs - elapsed), [this] { stepTurn(); });
}

// Measured in characters, because the number of pages isn't known until the layout ends.
double ReadingView::layoutProgress() const
{
    if (_text.isEmpty() || _pages.empty())
        return 0;
    return std::clamp(double(_pages.back().end) / double(_text.size()), 0.0, 1.0);
}

QString ReadingView::footerText() const
{
    const int page = _pages.empty() ? 0 : pageForOffset(_pages, _charOffset) + 1;
    if (_layingOut) {
        return QString::number(page) + QStringLiteral(" / \u2026 \u00B7 ") +
               QString::number(std::lround(layoutProgress() * 100)) + QStringLiteral("%");
    }
    return QString::number(page) + QStringLiteral(" / ") + QString::number(_pages.size());
}

// Visibility is judged relative to this view, so it works even when the view itself isn't on
// screen.
QString ReadingView::pageText() const { return _shown->isVisibleTo(this) ? _shown->text() : QString(); }

// Shows the page again to give its text the new ink. During a turn that waits for the landing,
// when showPage() reads the style anew.
void ReadingView::onSettingsChanged()
{
    _toolbar->setPaper(readerSettings().value().paper);
    if (!_turn)
        showPage(_page);
    _footer->update();
    _area->update();
    update();
}

void ReadingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool reading = !_loading && _content && !_content->error;
    // The paper's colour appears only with a text to read; loading and errors use the app's own
    // background.
    painter.fillRect(rect(), reading ? paperColours(readerSettings().value().paper).background : skinOf(this).main);
}

bool ReadingView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _area)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        _badge->setGeometry(_area->rect());
        break;
    case QEvent::Paint:
        if (_pages.empty()) {
            QPainter painter(_area);
            painter.setRenderHint(QPainter::Antialiasing);
            const QColor ink = paperColours(readerSettings().value().paper).ink;
            QFont font = painter.font();
            font.setPixelSize(textPx(13));
            painter.setFont(font);
            painter.setPen(withAlpha(ink, 0.7));
            const double middle = _area->height() / 2.0;
            const QRectF line(48, middle - 30, std::max(0, _area->width() - 96), 24);
            painter.drawText(line, Qt::AlignCenter, appStrings().readerLayingOut());
            paintBar(painter, QRectF(48, middle + 6, line.width(), 3), layoutProgress(), withAlpha(ink, 0.15),
                     withAlpha(ink, 0.55));
        }
        // The area has nothing else of its own to paint; the pages and the badge are child widgets
        // and paint themselves.
        return true;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        _pressAt = mouse->position();
        _lastAt = mouse->position();
        _dragging = false;
        _dimming = false;
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!_pressAt)
            break;
        const QPointF moved = mouse->position() - *_pressAt;
        // The kind of drag is settled once, when the slop is passed, and holds until release: (3,
        // -9) dims and (9, 3) drags. With dimming switched off an upright drag counts as a drag
        // too, so its release isn't taken for a tap.
        if (!_dragging && !_dimming && std::hypot(moved.x(), moved.y()) > kMoveSlop) {
            if (std::abs(moved.y()) > std::abs(moved.x()) && readerSettings().value().brightnessDrag)
                _dimming = true;
            else
                _dragging = true;
        }
        // Each move adds just the distance since the last one, as a share of the area's height.
        // Moving up by 72 in an area 720 high raises the light by 0.1.
        if (_dimming && _area->height() > 0)
            ReadingLight::nudge(-(mouse->position().y() - _lastAt.y()) / _area->height());
        _lastAt = mouse->position();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!_pressAt || mouse->button() != Qt::LeftButton)
            break;
        const QPointF moved = mouse->position() - *_pressAt;
        _pressAt.reset();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        if (_dimming) {
            // The level is stored here, once per drag, and not at each move.
            ReadingLight::settle();
            runLogged(saveBrightnessLevel(ReadingLight::remembered()), QStringLiteral("reader: keeping the light"));
        } else if (_dragging) {
            // To the left means forward, and right-to-left reverses it: a move of -60 gives 1 in
            // the one and -1 in the other.
            if (std::abs(moved.x()) >= kSwipeDistance)
                turn((moved.x() < 0) != rtl ? 1 : -1);
        } else {
            const double x = mouse->position().x();
            // In an area 390 wide a tap left of 130 goes back, one right of 260 goes forward, and
            // the middle does nothing. Right-to-left swaps the sides.
            const double third = _area->width() / 3.0;
            if (x < third)
                turn(rtl ? 1 : -1);
            else if (x > 2 * third)
                turn(rtl ? -1 : 1);
        }
        _dragging = false;
        _dimming = false;
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // The axis with the larger movement decides, the vertical one on a tie, and a negative
        // value goes to the next page.
        const int notch = std::abs(delta.y()) >= std::abs(delta.x()) ? delta.y() : delta.x();
        if (notch != 0)
            turn(notch < 0 ? 1 : -1);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestu
