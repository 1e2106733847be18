/*
 * Shows a sudoku in one of three stacked views: a spinner while a saved game is read, the choice
 * of a level, or the puzzle with its board and keys. Taps and keys change the game held in _game,
 * and refresh() then picks the view and brings the widgets up to date. The board only points at
 * that game, so refresh() has to follow whenever one is created or dropped. A one-second clock
 * ticks an unsolved game. Saving happens after a new game, a placed digit or a hint, on the ticks
 * that ask for it, and when the screen is destroyed.
 */
#include "app/apps/games/sudoku_app.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>

#include "app/apps/app_host.h"
#include "app/core/async.h"
#include "app/core/color_math.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"

namespace kestu {
namespace {

// Looks the text up on each call, so callers that run at paint time follow a language change. A
// value outside the four levels gives an empty string.
QString sudokuLevelLabel(SudokuLevel level)
{
    const AppLocalizations& t = appStrings();
    switch (level) {
    case SudokuLevel::easy:
        return t.sudokuEasy();
    case SudokuLevel::medium:
        return t.sudokuMedium();
    case SudokuLevel::hard:
        return t.sudokuHard();
    case SudokuLevel::expert:
        return t.sudokuExpert();
    }
    return {};
}

// Starts from the widget's own font, so the family is inherited and only size and weight are
// replaced.
QFont sudokuFont(const QWidget* widget, double nominal, int weight)
{
    QFont font = widget->font();
    font.setPixelSize(textPx(nominal));
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A key of the pad: a digit, or an icon over its label.
class SudokuKey : public Pressable {
public:
    // A digit of 0 marks an action key, which must come with a label because painting calls it
    // unchecked; `lit` may be empty. Digit keys pass neither, since their painting ends before
    // either is used.
    SudokuKey(int digit, Icon icon, std::function<QString()> label, std::function<bool()> lit, Callback onTap,
              QWidget* parent)
        : Pressable(parent)
        , _digit(digit)
        , _icon(icon)
        , _label(std::move(label))
        , _lit(std::move(lit))
    {
        setFixedHeight(digit ? 50 : 54);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setBorderRadius(12);
        setOnTap(std::move(onTap));
        followSkin(this);
        onLanguageChange(this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset centres the one-pixel outline on whole pixels; on the bare edge,
        // half of it would fall outside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, skin.panel);
        p.setPen(QPen(skin.hairline, 1));
        p.drawPath(path);
        if (_digit) {
            p.setFont(sudokuFont(this, 22, QFont::DemiBold));
            p.setPen(skin.text);
            p.drawText(rect(), Qt::AlignCenter, QString::number(_digit));
            return;
        }
        // Asked again at each paint, so a change of state needs only an update() of the key.
        const QColor colour = _lit && _lit() ? skin.accentText : skin.subtext;
        paintIcon(p, _icon, QRectF(0, 6, width(), 24), 22, colour);
        const QFont font = sudokuFont(this, 11, QFont::Medium);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRect(2, 30, width() - 4, height() - 32), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   QFontMetrics(font).elidedText(_label(), Qt::ElideRight, width() - 4));
    }

private:
    int _digit;
    Icon _icon;
    std::function<QString()> _label;
    std::function<bool()> _lit;
};

// The round icon button of the header.
class SudokuHeaderIcon : public Pressable {
public:
    SudokuHeaderIcon(Icon icon, Callback onTap, QWidget* parent)
        : Pressable(parent)
        , _icon(icon)
    {
        setFixedSize(40, 40);
        setCircle(true);
        setOnTap(std::move(onTap));
        followSkin(this);
        onLanguageChange(this, [this] { setToolTip(appStrings().sudokuNewPuzzle()); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, _icon, rect(), 24, skinOf(this).text);
    }

private:
    Icon _icon;
};

// The card over a solved board.
class SudokuSolvedCard : public QWidget {
public:
    SudokuSolvedCard(std::function<QString()> line, std::function<void()> another, QWidget* parent)
        : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        // The widget is larger than the visible card by the shadow's 14 pixels on each side, so
        // the margins are 14 + 18 = 32, and 24 at the bottom.
        const int m = kGameCardShadow + 18;
        column->setContentsMargins(m, m, m, kGameCardShadow + 10);
        column->setSpacing(6);
        column->addWidget(new GameText([] { return appStrings().sudokuSolved(); }, 22, QFont::Bold, &KestuSkin::text,
                                       Qt::AlignHCenter, this));
        column->addWidget(
            new GameText(std::move(line), 13, QFont::Normal, &KestuSkin::subtext, Qt::AlignHCenter, this));
        auto* button = new LabelButton(QString(), 15, QFont::Bold, QSize(96, 36), 12, this);
        button->setOnTap(std::move(another));
        _button = button;
        column->addWidget(button, 0, Qt::AlignHCenter);
        onLanguageChange(button, [button] { button->setLabel(appStrings().sudokuAnother()); });
        onSkinChange(button, [this, button] { button->setColor(gameAccentTone(skinOf(this))); });
        followSkin(this);
    }
    Pressable* button() const { return _button; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintGameCard(p, QRectF(rect()).adjusted(kGameCardShadow, kGameCardShadow, -kGameCardShadow, -kGameCardShadow),
                      skinOf(this));
    }

private:
    Pressable* _button = nullptr;
};

// Keeps the solved card in the middle of the board's square.
class SudokuCardPlacer : public QObject {
public:
    // Owned by the card, so it goes when the card does and needs no pointer kept elsewhere. It
    // works through events of both widgets, and places the card once at creation.
    SudokuCardPlacer(QWidget* card, SudokuBoard* board)
        : QObject(card)
        , _card(card)
        , _board(board)
    {
        board->installEventFilter(this);
        card->installEventFilter(this);
        place();
    }
    void place()
    {
        const QRectF square = _board->square();
        // The visible card is 300 wide at most and otherwise leaves 12 pixels of the square free
        // on each side. A side of 360 gives min(364, 328) = 328 with the shadow, so 300 visible; a
        // side of 240 gives 244, so 216 visible.
        const int width = std::min(int(square.width()) + 2 * kGameCardShadow - 24, 300 + 2 * kGameCardShadow);
        const QSize size(std::max(width, 0), _card->sizeHint().height());
        _card->setGeometry(
            QRect(QPoint(int(square.center().x() - size.width() / 2.0), int(square.center().y() - size.height() / 2.0)),
                  size));
        // Tells the board which part lies under the card, without the shadow, so that digits there
        // are not painted. An empty rectangle brings them all back. isVisibleTo() looks only at
        // the card's state below the board, so the answer holds even while the whole screen is
        // hidden.
        _board->setCovered(_card->isVisibleTo(_board)
                               ? QRectF(_card->geometry())
                                     .adjusted(kGameCardShadow, kGameCardShadow, -kGameCardShadow, -kGameCardShadow)
                               : QRectF());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Show and Hide change the covered area, and LayoutRequest comes when the card's contents
        // need another size. The card's own Resize is left out, because place() causes it.
        if ((watched == _board && type == QEvent::Resize) ||
            (watched == _card && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::LayoutRequest)))
            place();
        // Only watches: both widgets still handle the event themselves.
        return false;
    }

private:
    QWidget* _card;
    SudokuBoard* _board;
};

}  // namespace

// --- the board ---

void paintSudokuBoard(QPainter& p, double side, const SudokuGame& game, const KestuSkin& skin, const QRectF& covered)
{
    const double size = side / 9;
    // Cells are numbered row by row from 0 to 80: index 23 is column 5, row 2.
    auto cell = [size](int index) { return QRectF((index % 9) * size, (index / 9) * size, size, size); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Keeps the text direction the same when the interface runs right to left.
    p.setLayoutDirection(Qt::LeftToRight);
    p.fillRect(QRectF(0, 0, side, side), skin.panel);

    const SudokuGrid& entries = game.entries();
    // Tints go down before lines and digits so they don't cover them. With a digit in the selected
    // cell, equal digits get the strong tint and the cells it sees the weak one; with an empty
    // cell, only the weak one is used.
    if (const std::optional<int> selected = game.selected()) {
        const int v = entries[std::size_t(*selected)];
        for (int i = 0; i < 81; ++i) {
            // Without the test for 0, selecting an empty cell would mark all empty cells as equal.
            if (v != 0 && entries[std::size_t(i)] == v)
                p.fillRect(cell(i), withOpacity(skin.main, 0.55));
            else if (i == *selected || SudokuGame::sees(i, *selected))
                p.fillRect(cell(i), withOpacity(skin.main, 0.28));
        }
        // Laid over the tint the loop has already given this cell, so the selection stands out
        // among equal digits.
        p.fillRect(cell(*selected), withOpacity(skin.accent, 0.25));
    }

    for (int k = 0; k <= 9; ++k) {
        const bool thick = k % 3 == 0;
        p.setPen(thick ? QPen(withOpacity(skin.text, 0.55), 1.8) : QPen(skin.hairline, 0.8));
        p.drawLine(QPointF(k * size, 0), QPointF(k * size, side));
        p.drawLine(QPointF(0, k * size), QPointF(side, k * size));
    }

    QFont digitFont = p.font();
    // Fonts scale with the cell: 40 pixels give digits of 21 and notes of 8. The lower bound of 1
    // is there because Qt doesn't accept a pixel size of 0.
    digitFont.setPixelSize(std::max(1, int(std::lround(0.52 * size))));
    QFont noteFont = p.font();
    noteFont.setPixelSize(std::max(1, int(std::lround(0.2 * size))));
    noteFont.setWeight(QFont::Medium);
    const SudokuPuzzle& puzzle = game.puzzle();
    for (int i = 0; i < 81; ++i) {
        // Skips a cell that the card touches even in part, so no digit is left half covered. Here
        // `covered` is measured from the square's corner, not the widget's.
        if (!covered.isEmpty() && covered.intersects(cell(i)))
            continue;  // hidden by the card, which has texts of its own
        const int v = entries[std::size_t(i)];
        if (v != 0) {
            const bool given = puzzle.puzzle[std::size_t(i)] != 0;
            digitFont.setWeight(given ? QFont::Bold : QFont::Medium);
            p.setFont(digitFont);
            // An entered digit is compared with the solution, not with its neighbours, so a wrong
            // one turns to the danger colour even when it clashes with nothing on the board.
            p.setPen(given ? skin.text : v == puzzle.solution[std::size_t(i)] ? skin.accentText : skin.danger);
            p.drawText(cell(i), Qt::AlignCenter, QString::number(v));
            continue;
        }
        const auto notes = game.notes().find(i);
        if (notes == game.notes().end() || notes->second.empty())
            continue;
        p.setFont(noteFont);
        p.setPen(skin.subtext);
        const QRectF box = cell(i);
        for (const int n : notes->second) {
            // Each note has a fixed place in a 3 by 3 grid inside the cell: 6 gives column 5 % 3 =
            // 2 and row 5 / 3 = 1, the right end of the middle row.
            const QRectF sub(box.left() + ((n - 1) % 3) * size / 3, box.top() + ((n - 1) / 3) * size / 3, size / 3,
                             size / 3);
            p.drawText(sub, Qt::AlignCenter, QString::number(n));
        }
    }
    p.restore();
}

SudokuBoard::SudokuBoard(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(180, 180);
    followSkin(this);
}

// The game is not owned and must outlive its use here; null paints nothing. Repaints even for the
// same pointer, since the game behind it may have changed.
void SudokuBoard::setGame(const SudokuGame* game)
{
    _game = game;
    update();
}

void SudokuBoard::setCovered(QRectF covered)
{
    // place() reports the area after each event it handles, so an unchanged one is kept from
    // causing a repaint.
    if (covered == _covered)
        return;
    _covered = covered;
    update();
}

// The largest centred square: a widget of 400 by 500 gives a side of 400 starting at (0, 50).
// Painting, hit testing and the card's placement all use it, which keeps them aligned.
QRectF SudokuBoard::square() const
{
    const double side = std::min(width(), height());
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

std::optional<int> SudokuBoard::cellAt(QPointF position) const
{
    const QRectF box = square();
    const double size = box.width() / 9;
    if (size <= 0)
        return std::nullopt;
    // floor() matters left of and above the square: -0.5 becomes -1 and is rejected, where a plain
    // cast would give 0 and pick the first column. With cells of 40, a point (95, 130) inside the
    // square is column 2, row 3, so cell 29.
    const int column = int(std::floor((position.x() - box.left()) / size));
    const int row = int(std::floor((position.y() - box.top()) / size));
    if (column < 0 || column > 8 || row < 0 || row > 8)
        return std::nullopt;
    return row * 9 + column;
}

// The inverse of cellAt(): cell 29 with a cell size of 40 gives (100, 140) from the square's
// corner, which maps back to 29.
QPointF SudokuBoard::centreOf(int cell) const
{
    const QRectF box = square();
    const double size = box.width() / 9;
    return {box.left() + (cell % 9 + 0.5) * size, box.top() + (cell / 9 + 0.5) * size};
}

void SudokuBoard::paintEvent(QPaintEvent*)
{
    if (!_game)
        return;
    QPainter p(this);
    const QRectF box = square();
    p.translate(box.topLeft());
    // The painter's origin is now the square's corner, so the covered area is moved from widget
    // coordinates by the same offset.
    paintSudokuBoard(p, box.width(), *_game, skinOf(this), _covered.translated(-box.topLeft()));
}

// Selects on the press, without waiting for the release; a press beside the grid emits nothing.
void SudokuBoard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const std::optional<int> cell = cellAt(event->position()))
        Q_EMIT tapped(*cell);
}

// --- the screen ---

SudokuApp::SudokuApp(QWidget* parent)
    : QWidget(parent)
{
    _views = new QStackedLayout(this);
    _loadingView = new QWidget(this);
    auto* spinning = new QVBoxLayout(_loadingView);
    spinning->addWidget(new Spinner(32, _loadingView), 0, Qt::AlignCenter);
    _views->addWidget(_loadingView);
    _choiceView = buildChoice();
    _views->addWidget(_choiceView);
    _gameView = buildGame();
    _views->addWidget(_gameView);
    // Comes after all three views are built, because refresh() uses the board, the card, the
    // status line and the notes key unchecked. restore() starts last, as it ends in a refresh too.
    refresh();
    runLogged(restore(), QStringLiteral("sudoku: restoring the game"));
}

SudokuApp::~SudokuApp()
{
    // Stopped first, so no tick can reach a screen that is being taken apart. The save works on
    // its own copy of the game and may finish after the screen has gone.
    _clock.stop();
    // Swipe back comes on again with the mixin; the game is kept.
    save();
}

QWidget* SudokuApp::buildChoice()
{
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(8, 6, 8, 16);
    auto* top = new QHBoxLayout;
    top->addWidget(new AppExitArrow(view));
    top->addStretch(1);
    column->addLayout(top);
    // One part of the spare height goes above the content and two below, which puts it a little
    // over the middle.
    column->addStretch(1);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(24, 0, 24, 0);
    middle->setSpacing(10);
    middle->addWidget(new GameText([] { return appStrings().appSudokuName(); }, 28, QFont::Bold, &KestuSkin::text,
                                   Qt::AlignHCenter, view));
    auto* blurb = new QLabel(view);
    blurb->setWordWrap(true);
    blurb->setAlignment(Qt::AlignHCenter);
    blurb->setTextFormat(Qt::PlainText);
    QFont blurbFont = blurb->font();
    blurbFont.setPixelSize(textPx(13));
    blurb->setFont(blurbFont);
    followSkinText(blurb, &KestuSkin::subtext);
    onLanguageChange(blurb, [blurb] { blurb->setText(appStrings().sudokuBlurbLong()); });
    middle->addWidget(blurb);
    middle->addSpacing(14);
    for (const SudokuLevel level : {SudokuLevel::easy, SudokuLevel::medium, SudokuLevel::hard, SudokuLevel::expert}) {
        auto* button = new GlossyButton([level] { return sudokuLevelLabel(level); }, [this, level] { newGame(level); },
                                        level == SudokuLevel::easy, 0.8, {}, view);
        // Indexed by the level's numeric value, so the enum's values and the size of this array
        // have to stay in step.
        _levels[std::size_t(level)] = button;
        middle->addWidget(button);
    }
    auto* holder = new QHBoxLayout;
    holder->addStretch(1);
    // Six parts of eight: the column takes about three quarters of the width.
    holder->addLayout(middle, 6);
    holder->addStretch(1);
    column->addLayout(holder);
    column->addStretch(2);
    return view;
}

QWidget* SudokuApp::buildGame()
{
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(8, 6, 8, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new AppExitArrow(view));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(new GameText([] { return appStrings().appSudokuName(); }, 20, QFont::Bold, &KestuSkin::text,
                                   Qt::AlignLeading, view));
    auto* status =
        new GameText([this] { return this->status(); }, 12, QFont::Normal, &KestuSkin::subtext, Qt::AlignLeading, view);
    _statusLine = status;
    titles->addWidget(status);
    header->addLayout(titles, 1);
    _newPuzzle = new SudokuHeaderIcon(
        Icons::gridOn, [this] { runLogged(dropGame(), QStringLiteral("sudoku: a new puzzle")); }, view);
    header->addWidget(_newPuzzle);
    column->addLayout(header);

    _board = new SudokuBoard(view);
    connect(_board, &SudokuBoard::tapped, this, [this](int cell) { select(cell); });
    column->addWidget(_board, 1);
    // A child of the board, so it lies over the squares and its geometry is in the board's
    // coordinates, as the placer expects.
    auto* card = new SudokuSolvedCard(
        [this] {
            // The text can be asked for while there is no game, for instance when the layout
            // measures the card.
            return _game ? appStrings().sudokuSolvedIn(sudokuLevelLabel(_game->puzzle().level),
                                                       sudokuTime(_game->seconds()))
                         : QString();
        },
        [this] { runLogged(dropGame(), QStringLiteral("sudoku: another puzzle")); }, _board);
    _solvedCard = card;
    _another = card->button();
    new SudokuCardPlacer(card, _board);
    // Hidden explicitly, because Qt would otherwise show the card together with its parent.
    card->hide();

    auto* digits = new QHBoxLayout;
    digits->setSpacing(6);
    for (int d = 1; d <= 9; ++d) {
        auto* key = new SudokuKey(
            d, {}, {}, {}, [this, d] { place(d); }, view);
        _keys[std::size_t(d - 1)] = key;
        digits->addWidget(key, 1);
    }
    column->addLayout(digits);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Erasing takes the same path as a digit, with 0, and so is saved and redrawn in the same way.
    _erase = new SudokuKey(
        0, Icons::backspace, [] { return appStrings().sudokuErase(); }, {}, [this] { place(0); }, view);
    // Label and light both read the game when painted, so one key shows either mode and refresh()
    // only has to update it.
    _notes = new SudokuKey(
        0, Icons::edit,
        [this] { return _game && _game->notesMode() ? appStrings().sudokuNotesOn() : appStrings().sudokuNotes(); },
        [this] { return _game && _game->notesMode(); }, [this] { toggleNotes(); }, view);
    _hint = new SudokuKey(
        0, Icons::lightbulbOutline, [] { return appStrings().sudokuHint(); }, {}, [this] { hint(); }, view);
    for (Pressable* action : {_erase, _notes, _hint})
        actions->addWidget(action, 1);
    column->addLayout(actions);
    return view;
}

void SudokuApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startGameGestures(this);
}

// Built again at each paint of the status line, which is how the running time advances. The count
// of mistakes appears from the first one on.
QString SudokuApp::status() const
{
    if (!_game)
        return {};
    QString line = sudokuLevelLabel(_game->puzzle().level) + QStringLiteral(" · ") + sudokuTime(_game->seconds());
    if (_game->mistakes() >= 1)
        line += QStringLiteral(" · ") + appStrings().sudokuWrongCount(_game->mistakes());
    return line;
}

QCoro::Task<void> SudokuApp::restore()
{
    QPointer<SudokuApp> self(this);
    auto restoring = SudokuSave::restore();
    std::optional<SudokuGame> saved = co_await restoring;
    // The screen may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!self)
        co_return;
    // A level picked while the save was on its way wins.
    if (!_game && saved) {
        _game = std::move(saved);
        startClock();
    }
    // Cleared whether or not a game was found; with none, refresh() goes on to the choice of
    // level.
    _loading = false;
    refresh();
    Q_EMIT loaded();
}

void SudokuApp::save()
{
    if (!_game)
        return;
    runLogged(
        [](SudokuGame game) -> QCoro::Task<void> {
            auto saving = SudokuSave::save(game);
            co_await saving;
        }(*_game),
        QStringLiteral("sudoku: saving the game"));
}

void SudokuApp::startClock()
{
    // Starting again gives a new or restored game a full first second and leaves no earlier timer
    // running.
    _clock.stop();
    QPointer<SudokuApp> self(this);
    _clock.startPeriodic(1000, [this, self] {
        if (!self || !_game || _game->solved())
            return;
        // The game decides which ticks are worth a save.
        if (_game->tick())
            save();
        // Only the time has changed, so the status line alone is repainted rather than the whole
        // screen through refresh().
        _statusLine->update();
        Q_EMIT changed();
    });
}

void SudokuApp::newGame(SudokuLevel level)
{
    // Replaces any game already there. The puzzle is generated within this call, so the view
    // changes only once it is ready.
    _game.emplace(generateSudoku(level));
    startClock();
    save();
    refresh();
}

// A selection is shown but starts no save of its own; toggleNotes() works the same way.
void SudokuApp::select(int cell)
{
    if (!_game)
        return;
    _game->select(cell);
    refresh();
}

void SudokuApp::place(int digit)
{
    // When the game turns the digit down, nothing has changed, so there is no save and no redraw.
    // hint() follows the same pattern.
    if (!_game || !_game->place(digit))
        return;
    // A digit may finish the puzzle: the clock stops, the solved state is saved, and refresh()
    // brings up the card.
    if (_game->solved())
        _clock.stop();
    save();
    refresh();
}

void SudokuApp::hint()
{
    if (!_game || !_game->hint())
        return;
    if (_game->solved())
        _clock.stop();
    save();
    refresh();
}

void SudokuApp::toggleNotes()
{
    if (!_game)
        return;
    _game->setNotesMode(!_game->notesMode());
    refresh();
}

// The old game stays on screen until its save has been cleared, and only then gives way to the
// choice of level.
QCoro::Task<void> SudokuApp::dropGame()
{
    QPointer<SudokuApp> self(this);
    auto clearing = SudokuSave::clear();
    co_await clearing;
    if (!self)
        co_return;
    _clock.stop();
    // The board still points at the game destroyed here, so refresh() must follow with no wait in
    // between; it hands the board null.
    _game.reset();
    refresh();
}

void SudokuApp::refresh()
{
    // Loading comes before everything else, then a game if there is one, then the choice.
    QWidget* view = _loading ? _loadingView : _game ? _gameView : _choiceView;
    _views->setCurrentWidget(view);
    _board->setGame(_game ? &*_game : nullptr);
    _solvedCard->setVisible(_game && _game->solved());
    // isVisible() is true only when the whole screen is shown, so a refresh during construction
    // skips this.
    if (_solvedCard->isVisible()) {
        _solvedCard->raise();
        _solvedCard->update();
    }
    _statusLine->update();
    _notes->update();
    Q_EMIT changed();
}

QWidget* buildSudokuApp(QWidget*, const QVariant&) { return new SudokuApp; }

}  // namespace kestu
