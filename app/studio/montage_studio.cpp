/*
 * The full-page editor of a montage: small painted widgets, the page that holds them, and
 * openMontageStudio, which opens the page and awaits its answer. An edit changes a clip or the
 * project and notifies; _projectChanged then redraws through _rebuild, which writes the state into
 * the widgets, and tells the owner. select() swaps the preview player for a clip's file, and _tick
 * follows that player along the trim window and speed curve. A render is marked by _progress being
 * set. The page's coroutines hold a QPointer and check _closed after a wait, because the page may
 * close meanwhile.
 */
#include "app/studio/montage_studio.h"

#include <algorithm>
#include <cmath>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/media/media_command_runner.h"
#include "app/media_viewers/video_surface.h"
#include "app/playback/mpv_player.h"
#include "app/playback/video_probe.h"
#include "app/media_pick/media_pick_sheet.h"
#include "app/studio/create_center.h"
#include "app/studio/montage/montage_export.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/page_host.h"

namespace kestu {

namespace {

constexpr Icon kMontageVolumeOn{0xe050};
constexpr Icon kMontageVolumeOff{0xe04f};
constexpr Icon kMontageTrimIcon{0xe14e};
constexpr Icon kMontageSpeedIcon{0xe068};
constexpr Icon kMontageJoinIcon{0xe915};
constexpr Icon kMontageLookIcon{0xe3d3};

// The language is looked up at each call, so texts set in _rebuild change with it.
QString montageText(const char* english, const char* russian)
{
    return montageRussian() ? QString::fromUtf8(russian) : QString::fromUtf8(english);
}

Icon montageToolIcon(MontageTool tool)
{
    // A tool without a case here would get a null icon, which the chip takes to mean no icon.
    switch (tool) {
    case MontageTool::trim:
        return kMontageTrimIcon;
    case MontageTool::speed:
        return kMontageSpeedIcon;
    case MontageTool::join:
        return kMontageJoinIcon;
    case MontageTool::look:
        return kMontageLookIcon;
    case MontageTool::sound:
        return Icons::musicNote;
    }
    return {};
}

// The clips of newly chosen files, in order; a file that does not probe, or
// probes with no length, is left out.
QCoro::Task<std::vector<Clip>> montageClipsOf(QStringList files)
{
    // `files` is the coroutine's own copy, so it outlives the caller's list across the waits. The
    // files are probed one after another, which keeps the clips in the order chosen.
    std::vector<Clip> clips;
    for (const QString& file : files) {
        auto probing = probeClip(file);
        const std::optional<ClipProbe> probe = co_await probing;
        if (probe && probe->durationMs > 0)
            clips.push_back(Clip::forFile(file, probe->durationMs, probe->hasAudio));
    }
    co_return clips;
}

// A preview source need not have an mpv player; its pointer is then null and there is nothing to
// dispose.
void disposeMontagePlayer(const std::shared_ptr<MpvPlayer>& mpv)
{
    if (mpv)
        mpv->dispose();
}

// The skin's accent, made light enough to read on the editor's black page.
QColor montageAccent(const KestuSkin& skin)
{
    // An accent of lightness 0.5 comes back at 0.68 with its hue and saturation kept; from 0.6 up
    // it is used as it is.
    const QColor accent = skin.accent.toHsl();
    if (accent.lightnessF() >= 0.6)
        return skin.accent;
    return QColor::fromHslF(accent.hslHueF(), accent.hslSaturationF(), 0.68);
}

// Black or white, whichever reads on `fill`.
QColor montageInkOn(const QColor& fill)
{
    // An accent that montageAccent lifted to 0.68 gets the dark ink.
    return fill.lightnessF() > 0.6 ? QColor(20, 20, 20) : QColor(Qt::white);
}

const QString kMontageWhiteButton = QStringLiteral(
    "QPushButton { color: white; border: none; background: transparent; font-size: 16px; padding: 6px 10px; }"
    "QPushButton:disabled { color: rgba(255,255,255,90); }");

}  // namespace

MontagePlayerFactory& montagePlayerFactory()
{
    // One factory for the whole program, returned by reference so that it can be replaced. A
    // replacement may leave mpv null: the page then paints the source's still picture itself
    // instead of using a video surface.
    static MontagePlayerFactory factory = [](const QString& file) {
        std::shared_ptr<MpvPlayer> mpv = MpvPlayer::file(file);
        MontagePreviewSource source;
        source.player = mpvStoryLoopPlayer(mpv);
        source.mpv = mpv;
        return source;
    };
    return factory;
}

QString montageClock(std::int64_t ms)
{
    // Whole seconds, rounded down, and minutes that run on past the hour: 61,500 ms is 1:01 and
    // 3,600,000 ms is 60:00. A negative time shows as 0:00.
    const std::int64_t whole = std::max<std::int64_t>(0, ms);
    const std::int64_t minutes = whole / 60'000;
    const std::int64_t seconds = (whole % 60'000) / 1000;
    return QString::number(minutes) + u':' + QStringLiteral("%1").arg(seconds, 2, 10, QChar(u'0'));
}

int montageTileWidth(int timelineWidth, std::int64_t clipMs, std::int64_t montageMs)
{
    // The tile's share of the strip, less 24 px: a 2000 ms clip of an 8000 ms montage on a strip
    // 384 wide gets 360 / 4 = 90. A montage of no length divides by 1 instead of 0. The lower
    // bound keeps a very short clip wide enough to press, so the tiles may add up to more than the
    // strip.
    const double share = double(timelineWidth - 24) * double(clipMs) / double(std::max<std::int64_t>(1, montageMs));
    return int(std::clamp(share, 56.0, 4000.0));
}

bool montageRussian()
{
    return appStrings().localeName() == u"ru";
}

QString montageToolLabel(MontageTool tool)
{
    switch (tool) {
    case MontageTool::trim:
        return montageText("Trim", "Обрезка");
    case MontageTool::speed:
        return montageText("Speed", "Скорость");
    case MontageTool::join:
        return montageText("Join", "Переход");
    case MontageTool::look:
        return montageText("Look", "Вид");
    case MontageTool::sound:
        return montageText("Sound", "Звук");
    }
    return {};
}

QString montageCurveLabel(SpeedCurve curve)
{
    // English labels come from the model; the Russian ones are kept here.
    if (!montageRussian())
        return speedCurveLabel(curve);
    switch (curve) {
    case SpeedCurve::normal:
        return QStringLiteral("Обычная");
    case SpeedCurve::slow:
        return QStringLiteral("0.5×");
    case SpeedCurve::fast:
        return QStringLiteral("2×");
    case SpeedCurve::rampUp:
        return QStringLiteral("Разгон");
    case SpeedCurve::rampDown:
        return QStringLiteral("Торможение");
    case SpeedCurve::pulse:
        return QStringLiteral("Пульс");
    }
    return {};
}

QString montageTransitionLabel(Transition transition)
{
    if (!montageRussian())
        return transitionLabel(transition);
    switch (transition) {
    case Transition::cut:
        return QStringLiteral("Склейка");
    case Transition::fade:
        return QStringLiteral("Плавно");
    case Transition::slide:
        return QStringLiteral("Сдвиг");
    case Transition::zoom:
        return QStringLiteral("Зум");
    case Transition::wipe:
        return QStringLiteral("Шторка");
    }
    return {};
}

QString montageFilterLabel(ClipFilter filter)
{
    if (!montageRussian())
        return clipFilterLabel(filter);
    switch (filter) {
    case ClipFilter::none:
        return QStringLiteral("Без");
    case ClipFilter::warm:
        return QStringLiteral("Тёплый");
    case ClipFilter::cool:
        return QStringLiteral("Холодный");
    case ClipFilter::mono:
        return QStringLiteral("Ч/Б");
    case ClipFilter::punch:
        return QStringLiteral("Яркий");
    }
    return {};
}

// --- the chip ---

MontageChip::MontageChip(Icon icon, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
    , _onTap(std::move(onTap))
{
    followSkin(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MontageChip::setText(const QString& text)
{
    if (text == _text)
        return;
    // The width in sizeHint comes from the text, so the layout has to be told as well as the
    // painter.
    _text = text;
    updateGeometry();
    update();
}

void MontageChip::setChosen(bool chosen)
{
    if (chosen == _chosen)
        return;
    _chosen = chosen;
    update();
}

void MontageChip::tap()
{
    // Also the way to press the chip from code, without a mouse event.
    if (_onTap)
        _onTap();
}

QSize MontageChip::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(_text);
    if (_stacked)
        return {std::max(56, textWidth + 16), 52};
    // Must agree with the insets in paintEvent: a text 100 wide gives 134, of which 2 go to the
    // box's edge and 28 to the label's margins, leaving 104. An icon adds 22 here and takes 22
    // from the label there. Text beyond 320 is elided when painted.
    return {std::min(textWidth, 320) + 34 + (_icon.isNull() ? 0 : 22), 32};
}

void MontageChip::paintEvent(QPaintEvent*)
{
    const QColor accent = montageAccent(skinOf(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A stacked chip puts the icon over the text and marks the chosen state by colour alone,
    // without a pill behind it.
    if (_stacked) {
        const QColor ink = _chosen ? accent : QColor(Qt::white);
        painter.setPen(ink);
        paintIcon(painter, _icon, QRectF(box.center().x() - 12, box.top() + 2, 24, 24), 22, ink);
        painter.drawText(QRectF(box.left(), box.top() + 28, box.width(), box.height() - 28), Qt::AlignCenter, _text);
        return;
    }
    // A chip with an icon marks its state on the icon; a plain one fills.
    const bool filled = _chosen && _icon.isNull();
    const QColor fill = filled ? accent : QColor(255, 255, 255, 34);
    QPainterPath pill;
    pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(pill, fill);
    const QColor ink = filled ? montageInkOn(accent) : QColor(Qt::white);
    QRectF label = box.adjusted(14, 0, -14, 0);
    if (!_icon.isNull()) {
        // The ink of the text stays white on a chip with an icon; only the icon turns to the
        // accent when chosen.
        paintIcon(painter, _icon, QRectF(label.left() - 4, box.top(), 22, box.height()), 18,
                  _chosen ? accent : QColor(Qt::white));
        label.setLeft(label.left() + 22);
    }
    painter.setPen(ink);
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(_text, Qt::ElideMiddle, int(label.width())));
}

void MontageChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that slides off the chip before the release does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// --- the trim slider ---

MontageRangeSlider::MontageRangeSlider(std::function<void(double, double)> onMoved, QWidget* parent)
    : QWidget(parent)
    , _onMoved(std::move(onMoved))
{
    followSkin(this);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The values the slider shows come only from here. The maximum is held to at least 1 so that xOf
// can divide by it, and the end is clamped to the start, which keeps the handles in order.
void MontageRangeSlider::setValues(double maximum, double start, double end)
{
    _maximum = std::max(1.0, maximum);
    _start = std::clamp(start, 0.0, _maximum);
    _end = std::clamp(end, _start, _maximum);
    update();
}

double MontageRangeSlider::xOf(double value) const
{
    // The track is inset by 12 on both sides, leaving room for a handle at either end. On a width
    // of 324 with a maximum of 6000, the value 1500 is at 12 + 300 / 4 = 87.
    const double left = 12;
    const double span = std::max(1.0, double(width()) - 24);
    return left + span * value / _maximum;
}

// The inverse of xOf, with the same inset; a point beyond the track gives the nearest end.
double MontageRangeSlider::_valueAt(double x) const
{
    const double span = std::max(1.0, double(width()) - 24);
    return std::clamp((x - 12) / span * _maximum, 0.0, _maximum);
}

void MontageRangeSlider::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    painter.fillRect(QRectF(12, middle - 2, width() - 24, 4), QColor(255, 255, 255, 60));
    painter.fillRect(QRectF(xOf(_start), middle - 2, xOf(_end) - xOf(_start), 4), montageAccent(skin));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (double value : {_start, _end})
        painter.drawEllipse(QPointF(xOf(value), middle), 9, 9);
}

void MontageRangeSlider::mousePressEvent(QMouseEvent* event)
{
    // Takes the nearer handle, so a press need not hit it: 0 is the start, 1 the end, and -1 means
    // none is held.
    const double x = event->position().x();
    _handle = std::abs(x - xOf(_start)) <= std::abs(x - xOf(_end)) ? 0 : 1;
    // Both handles at one spot: the one that can still move that way.
    if (_start == _end)
        _handle = x < xOf(_start) ? 0 : 1;
}

void MontageRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Moves without a press are ignored.
    if (_handle < 0)
        return;
    const double value = _valueAt(event->position().x());
    // A handle stops at the other one and cannot pass it.
    double start = _start;
    double end = _end;
    if (_handle == 0)
        start = std::min(value, _end);
    else
        end = std::max(value, _start);
    // The new values are only reported, not stored. The page's trim() takes or refuses them and
    // answers through setValues in _rebuild, so the handles show what the clip really has.
    if (_onMoved)
        _onMoved(start, end);
}

void MontageRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // The place of the release counts as a last move before the handle is let go.
    mouseMoveEvent(event);
    _handle = -1;
}

// --- a level ---

MontageLevel::MontageLevel(std::function<void(double)> onMoved, QWidget* parent)
    : QWidget(parent)
    , _onMoved(std::move(onMoved))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    _label = new QLabel(this);
    _label->setStyleSheet(QStringLiteral("color: white;"));
    _label->setMinimumWidth(96);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setRange(0, 100);
    _slider->setFocusPolicy(Qt::NoFocus);
    followSkinStyle(_slider, [](const KestuSkin& skin) { return skinSliderSheet(skin); });
    line->addWidget(_label);
    line->addWidget(_slider, 1);
    // Runs for a drag and for moveTo(), but not for setValue(), which blocks the signal. The
    // slider counts in hundredths, so 80 is reported as 0.8.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (_onMoved)
            _onMoved(value / 100.0);
    });
}

void MontageLevel::setText(const QString& text)
{
    _label->setText(text);
}

void MontageLevel::setValue(double value)
{
    // _rebuild writes the clip's volume here after each change. Without the blocker that write
    // would come back as an edit, rounded to hundredths, and set off another notify and _rebuild.
    const QSignalBlocker quiet(_slider);
    _slider->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 100)));
}

double MontageLevel::value() const
{
    return _slider->value() / 100.0;
}

void MontageLevel::moveTo(double value)
{
    // The same step as setValue() but with the signal left on, so it acts as a user's drag and
    // reaches _onMoved.
    _slider->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 100)));
}

// --- the timeline ---

MontageTimeline::MontageTimeline(MontageStudioPage* page, QWidget* parent)
    : QWidget(parent)
    , _page(page)
{
    followSkin(this);
    setFixedHeight(kTileHeight);
}

// Measures the tiles afresh from the project. To be called whenever clips, their lengths or the
// strip's width change, because tileRect, hit testing and painting all work from these stored
// widths.
void MontageTimeline::relayout(int fullWidth)
{
    _fullWidth = fullWidth;
    _widths.clear();
    int total = 2 * kPadding;
    if (const auto& project = _page->project()) {
        const std::int64_t montage = project->lengthMs();
        for (const Clip& clip : project->clips) {
            // Clip lengths are counted whole while the montage's length is less the overlaps: two
            // 2000 ms clips with a fade make 3600 ms, so on a strip 384 wide each tile gets 200
            // and together they exceed the 360 shared out.
            _widths.push_back(montageTileWidth(fullWidth, clip.lengthMs(), montage));
            total += _widths.back();
        }
    }
    // At least as wide as the view; when the tiles need more, the scroll area around it scrolls.
    setFixedWidth(std::max(fullWidth, total));
    update();
}

// Tiles stand side by side without gaps, so a tile's left edge is the sum of the widths before it.
// An index out of range gives an empty rectangle, which contains no point.
QRect MontageTimeline::tileRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    int x = kPadding;
    for (int i = 0; i < index; ++i)
        x += _widths[std::size_t(i)];
    return {x, 0, _widths[std::size_t(index)], kTileHeight};
}

int MontageTimeline::_tileAt(QPoint point) const
{
    for (int i = 0; i < count(); ++i)
        if (tileRect(i).contains(point))
            return i;
    return -1;
}

// Needs a drag in progress, as it reads _dragFrom. With three tiles centred at about 50, 150 and
// 250, dragging the first to 180 leaves one other tile before it, so the answer is 1. Leaving the
// dragged tile out of the count makes this the index MontageProject::move expects.
int MontageTimeline::_dropIndex(int x) const
{
    // The place among the other tiles: how many of them stand before x.
    int index = 0;
    for (int i = 0; i < count(); ++i)
        if (i != *_dragFrom && tileRect(i).center().x() < x)
            ++index;
    return index;
}

void MontageTimeline::paintEvent(QPaintEvent*)
{
    const auto& project = _page->project();
    if (!project)
        return;
    const QColor accent = montageAccent(skinOf(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stops at whichever ends first, the tiles laid out or the project's clips, so neither list is
    // read past its end.
    for (int i = 0; i < count() && i < int(project->clips.size()); ++i) {
        const Clip& clip = project->clips[std::size_t(i)];
        QRectF tile = tileRect(i);
        // The dragged tile is only drawn shifted; the others keep their places and the order
        // changes on release.
        if (_dragFrom && *_dragFrom == i)
            tile.translate(_dragX - _pressX, 0);
        // The gap between tiles is drawn inside them: the tiles share the strip exactly.
        tile.adjust(kGap / 2.0, 0, -kGap / 2.0, 0);
        QPainterPath shape;
        shape.addRoundedRect(tile.adjusted(1, 1, -1, -1), 8, 8);
        painter.fillPath(shape, QColor(255, 255, 255, i == _page->selected() ? 70 : 34));
        if (i == _page->selected()) {
            painter.setPen(QPen(accent, 2));
            painter.drawPath(shape);
        }
        painter.setPen(Qt::white);
        painter.drawText(tile.adjusted(0, 0, 0, -6), Qt::AlignHCenter | Qt::AlignBottom, montageClock(clip.lengthMs()));
        if (clip.transition != Transition::cut)
            paintIcon(painter, kMontageJoinIcon, QRectF(tile.left() + 4, tile.top() + 4, 16, 16), 14, accent);
        if (clip.curve != SpeedCurve::normal)
            paintIcon(painter, kMontageSpeedIcon, QRectF(tile.right() - 20, tile.top() + 4, 16, 16), 14, accent);
    }
}

void MontageTimeline::mousePressEvent(QMouseEvent* event)
{
    const int index = _tileAt(event->position().toPoint());
    // A press between or beside the tiles, or with another button, starts no drag.
    if (index < 0 || event->button() != Qt::LeftButton)
        return;
    // A plain click begins as a drag too; the release tells the two apart by where the tile ends
    // up.
    _dragFrom = index;
    _pressX = _dragX = int(event->position().x());
    update();
}

void MontageTimeline::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragFrom)
        return;
    _dragX = int(event->position().x());
    update();
}

void MontageTimeline::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragFrom)
        return;
    const int from = *_dragFrom;
    _dragX = int(event->position().x());
    // The dragged tile lands where its centre was let go.
    const int centre = tileRect(from).center().x() + (_dragX - _pressX);
    // Worked out while _dragFrom is still set, since _dropIndex reads it; the reset must come
    // after.
    const int to = _dropIndex(centre);
    // Cleared before the page is called, because moveClip redraws this timeline and the drag must
    // be over by then.
    _dragFrom.reset();
    update();
    // A click, or a drag that crosses no neighbour's centre, gives the same index and selects the
    // clip.
    if (to != from)
        _page->moveClip(from, to);
    else
        runLogged(_page->select(from), QStringLiteral("montage select"));
}

// --- the page ---

MontageStudioPage::MontageStudioPage(QWidget* window, MontageStudioOptions options)
    : QWidget(window)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("montageStudio"));
    // Holds because paintEvent fills the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    followSkin(this);
    if (window) {
        // The page is not in the window's layout; the filter lets it follow the window's size.
        window->installEventFilter(this);
        setGeometry(window->rect());
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 0);
    _closeButton = new QPushButton(QStringLiteral("✕"), this);
    _closeButton->setObjectName(QStringLiteral("montageClose"));
    _closeButton->setFocusPolicy(Qt::NoFocus);
    _closeButton->setStyleSheet(kMontageWhiteButton);
    connect(_closeButton, &QPushButton::clicked, this, [this] { close(); });
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("montageTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setStyleSheet(QStringLiteral("color: white; font-size: 17px; font-weight: 600;"));
    _doneButton = new QPushButton(this);
    _doneButton->setObjectName(QStringLiteral("montageDone"));
    _doneButton->setFocusPolicy(Qt::NoFocus);
    followSkinStyle(_doneButton, [](const KestuSkin& skin) {
        return QStringLiteral("QPushButton { color: %1; border: none; background: transparent; font-size: 16px;"
                              " font-weight: 600; padding: 6px 10px; }"
                              "QPushButton:disabled { color: rgba(255,255,255,90); }")
            .arg(montageAccent(skin).name());
    });
    connect(_doneButton, &QPushButton::clicked, this, [this] { runLogged(finish(), QStringLiteral("montage render")); });
    bar->addWidget(_closeButton);
    bar->addWidget(_title, 1);
    bar->addWidget(_doneButton);
    column->addLayout(bar);

    _preview = new QWidget(this);
    _preview->setObjectName(QStringLiteral("montagePreview"));
    // The preview is a plain widget: its painting, resizing and clicks are handled in eventFilter.
    _preview->installEventFilter(this);
    _preview->setMinimumHeight(120);
    column->addWidget(_preview, 1);
    // A child of the preview, placed by hand in _layoutPreview and raised again whenever a new
    // video surface would cover it.
    _muteButton = new QPushButton(_preview);
    _muteButton->setObjectName(QStringLiteral("montageMute"));
    _muteButton->setFocusPolicy(Qt::NoFocus);
    _muteButton->setFixedSize(40, 40);
    _muteButton->setStyleSheet(QStringLiteral(
        "QPushButton { font-family: 'Material Icons'; font-size: 22px; color: white; border: none;"
        " border-radius: 20px; background: rgba(0,0,0,120); }"));
    connect(_muteButton, &QPushButton::clicked, this, [this] { toggleMute(); });

    _length = new QLabel(this);
    _length->setObjectName(QStringLiteral("montageLength"));
    _length->setAlignment(Qt::AlignCenter);
    _length->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200);"));
    column->addWidget(_length);

    _strip = new QScrollArea(this);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _strip->setStyleSheet(QStringLiteral("background: transparent;"));
    _strip->setFixedHeight(MontageTimeline::kTileHeight + 12);
    _timeline = new MontageTimeline(this, _strip);
    _strip->setWidget(_timeline);
    _strip->setWidgetResizable(false);
    column->addWidget(_strip);

    _soundRow = new MontageChip(Icons::musicNote, [this] { runLogged(pickSound(), QStringLiteral("montage sound")); },
                                this);
    _soundRow->setObjectName(QStringLiteral("montageSoundRow"));
    auto* soundLine = new QHBoxLayout;
    soundLine->setContentsMargins(12, 0, 12, 0);
    soundLine->addWidget(_soundRow);
    soundLine->addStretch(1);
    column->addLayout(soundLine);

    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(12, 0, 12, 0);
    for (MontageTool tool : kMontageTools) {
        auto* chip = new MontageChip(montageToolIcon(tool), [this, tool] { setTool(tool); }, this);
        chip->setStacked(true);
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Kept in the order of kMontageTools, which _rebuild relies on when it matches chips to
        // tools by index.
        _tools.push_back(chip);
        tools->addWidget(chip, 1);
    }
    column->addLayout(tools);

    _panels = new QStackedWidget(this);
    _panels->setFixedHeight(96);
    column->addWidget(_panels);
    // Works on panels from newPanel, whose layout is a QVBoxLayout; the cast depends on that.
    const auto chipLine = [](QWidget* panel) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        static_cast<QVBoxLayout*>(panel->layout())->addLayout(line);
        return line;
    };
    // _rebuild shows a panel by int(_tool), so the panels have to be added in the order of the
    // MontageTool values: trim, speed, join, look and sound.
    const auto newPanel = [this] {
        auto* panel = new QWidget(_panels);
        auto* rows = new QVBoxLayout(panel);
        rows->setContentsMargins(12, 4, 12, 4);
        _panels->addWidget(panel);
        return panel;
    };
    {
        QWidget* panel = newPanel();
        _trim = new MontageRangeSlider([this](double start, double end) { trim(start, end); }, panel);
        panel->layout()->addWidget(_trim);
        QHBoxLayout* line = chipLine(panel);
        _splitChip = new MontageChip({}, [this] { split(); }, panel);
        _deleteChip = new MontageChip({}, [this] { deleteSelected(); }, panel);
        _addChip = new MontageChip({}, [this] { runLogged(addClips(), QStringLiteral("montage add")); }, panel);
        for (MontageChip* chip : {_splitChip, _deleteChip, _addChip})
            line->addWidget(chip);
        line->addStretch(1);
    }
    {
        QWidget* panel = newPanel();
        QHBoxLayout* first = chipLine(panel);
        QHBoxLayout* second = chipLine(panel);
        // The chips are stored in the order of kSpeedCurves, as _rebuild pairs them by index. The
        // size is read before the push, so the first three land on the upper line and the rest on
        // the lower.
        for (SpeedCurve curve : kSpeedCurves) {
            auto* chip = new MontageChip({}, [this, curve] { setCurve(curve); }, panel);
            (_curveChips.size() < 3 ? first : second)->addWidget(chip);
            _curveChips.push_back(chip);
        }
        first->addStretch(1);
        second->addStretch(1);
    }
    {
        QWidget* panel = newPanel();
        // This label and the row of joins share the panel; _rebuild shows one or the other,
        // depending on whether the first clip is selected.
        _noJoin = new QLabel(panel);
        _noJoin->setObjectName(QStringLiteral("montageNoJoin"));
        _noJoin->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180);"));
        panel->layout()->addWidget(_noJoin);
        _joinRow = new QWidget(panel);
        auto* rows = new QVBoxLayout(_joinRow);
        rows->setContentsMargins(0, 0, 0, 0);
        auto* first = new QHBoxLayout;
        auto* second = new QHBoxLayout;
        rows->addLayout(first);
        rows->addLayout(second);
        for (Transition transition : kTransitions) {
            auto* chip = new MontageChip({}, [this, transition] { setTransition(transition); }, _joinRow);
            (_joinChips.size() < 3 ? first : second)->addWidget(chip);
            _joinChips.push_back(chip);
        }
        first->addStretch(1);
        second->addStretch(1);
        panel->layout()->addWidget(_joinRow);
    }
    {
        QWidget* panel = newPanel();
        QHBoxLayout* first = chipLine(panel);
        QHBoxLayout* second = chipLine(panel);
        for (ClipFilter filter : kClipFilters) {
            auto* chip = new MontageChip({}, [this, filter] { setFilter(filter); }, panel);
            (_lookChips.size() < 3 ? first : second)->addWidget(chip);
            _lookChips.push_back(chip);
        }
        first->addStretch(1);
        second->addStretch(1);
    }
    {
        QWidget* panel = newPanel();
        _clipLevel = new MontageLevel([this](double value) { setClipVolume(value); }, panel);
        _trackLevel = new MontageLevel([this](double value) { setSoundVolume(value); }, panel);
        panel->layout()->addWidget(_clipLevel);
        panel->layout()->addWidget(_trackLevel);
        QHBoxLayout* line = chipLine(panel);
        _pickSoundChip = new MontageChip({}, [this] { runLogged(pickSound(), QStringLiteral("montage sound")); }, panel);
        _removeSoundChip = new MontageChip({}, [this] { removeSound(); }, panel);
        line->addWidget(_pickSoundChip);
        line->addWidget(_removeSoundChip);
        line->addStretch(1);
    }

    // Lies over the page while a render runs, so that the controls beneath cannot be clicked; only
    // its own cancel button can.
    _overlay = new QWidget(this);
    _overlay->setObjectName(QStringLiteral("montageRendering"));
    _overlay->installEventFilter(this);
    auto* overlayColumn = new QVBoxLayout(_overlay);
    overlayColumn->addStretch(1);
    _renderingLabel = new QLabel(_overlay);
    _renderingLabel->setAlignment(Qt::AlignCenter);
    _renderingLabel->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    overlayColumn->addSpacing(40);
    overlayColumn->addWidget(_renderingLabel);
    _cancelButton = new QPushButton(_overlay);
    _cancelButton->setObjectName(QStringLiteral("montageCancel"));
    _cancelButton->setFocusPolicy(Qt::NoFocus);
    _cancelButton->setStyleSheet(kMontageWhiteButton);
    connect(_cancelButton, &QPushButton::clicked, this, [this] { cancelRender(); });
    overlayColumn->addWidget(_cancelButton, 0, Qt::AlignHCenter);
    overlayColumn->addStretch(1);
    _overlay->hide();

    onLanguageChange(this, [this] { _rebuild(); });
    // Fills in the texts while there is no project yet, when just the bar and the preview show. It
    // touches nearly every widget, so it must come after all of them are made.
    _rebuild();
    show();
    raise();
    setFocus();
    // Last, since _load may call close() or _rebuild and needs the finished page.
    runLogged(_load(), QStringLiteral("montage load"));
}

// A page destroyed without close(), for instance together with its window, still answers with
// none, so that whoever awaits it goes on.
MontageStudioPage::~MontageStudioPage()
{
    _releasePlayer();
    if (!_answer.isDone())
        _answer.complete(std::nullopt);
}

QString MontageStudioPage::title() const
{
    // A failed render is told in the title; the next finish() clears it.
    return _failed ? montageText("Could not render the video", "Не получилось собрать видео")
                   : montageText("Montage", "Монтаж");
}

// The selected clip, or null when there is no project or the selection is out of range, as it can
// be for a moment after a removal. The pointer goes stale once clips are inserted or erased.
Clip* MontageStudioPage::_clip()
{
    if (!_project || _selected < 0 || _selected >= int(_project->clips.size()))
        return nullptr;
    return &_project->clips[std::size_t(_selected)];
}

QCoro::Task<void> MontageStudioPage::_load()
{
    QPointer<MontageStudioPage> self(this);
    auto making = montageClipsOf(_options.files);
    std::vector<Clip> clips = co_await making;
    // Each wait may end after the page is gone or closed, so `self` has to be tested before any
    // member is touched.
    if (!self || _closed)
        co_return;
    // With nothing to edit the page closes and answers none.
    if (clips.empty() && !_options.project) {
        close();
        co_return;
    }
    // A given project wins: clips made from the files are then dropped and the sound option is not
    // used.
    if (_options.project) {
        _project = _options.project;
    } else {
        _project = std::make_shared<MontageProject>(std::move(clips));
        _project->sound = _options.sound;
    }
    connect(_project.get(), &MontageProject::changed, this, &MontageStudioPage::_projectChanged);
    // The owner gets the project here for the first time, before any edit.
    if (_options.onChanged)
        _options.onChanged(_project);
    _rebuild();
    // The first clip also sets the output frame, even for a project that was handed in.
    auto selecting = select(0, true);
    co_await selecting;
}

// The one listener to the project's changes; field edits elsewhere end in notify() to get here.
void MontageStudioPage::_projectChanged()
{
    _rebuild();
    if (_options.onChanged)
        _options.onChanged(_project);
}

void MontageStudioPage::_releasePlayer()
{
    // Cut off first, so a late report from the player cannot reach _tick while it is being taken
    // down.
    if (_player)
        disconnect(_player.get(), nullptr, this, nullptr);
    // The surface shows the mpv player's picture, so it is hidden and let go before that player is
    // disposed.
    if (_surface) {
        _surface->hide();
        _surface->deleteLater();
        _surface = nullptr;
    }
    disposeMontagePlayer(_mpv);
    // From here to the end of the next select() there is no player; toggle, split, pause and _tick
    // all allow for that.
    _player.reset();
    _mpv.reset();
    _still = QImage();
}

// Makes a player for the clip's file, waits until it is ready and at the trim start, and only then
// hands it to the page. Until that point `source` is the sole holder, so each early return has to
// dispose it.
QCoro::Task<void> MontageStudioPage::select(int index, bool fitOutput)
{
    if (!_project || index < 0 || index >= int(_project->clips.size()) || _closed)
        co_return;
    // A later call outdates this one: if call 5 starts while call 4 still waits, call 4 sees 4 !=
    // 5 when it resumes, drops its own player and leaves the page alone.
    const int generation = ++_selectGeneration;
    // Read before the player goes, so that playback can run on from clip to clip; see the end of
    // this method.
    const bool wasPlaying = _playing;
    if (_player)
        disconnect(_player.get(), nullptr, this, nullptr);
    const MontagePreviewSource source = montagePlayerFactory()(_project->clips[std::size_t(index)].file);
    _selected = index;
    _releasePlayer();
    _playerFailed = false;
    // Shows the new selection at once; without a player the preview draws a loading arc.
    _rebuild();
    QPointer<MontageStudioPage> self(this);
    const auto current = [&] { return self && !_closed && generation == _selectGeneration; };
    try {
        auto initializing = source.player->initialize();
        co_await initializing;
    } catch (...) {
        disposeMontagePlayer(source.mpv);
        // An outdated or closed call must not mark the newer player as failed.
        if (current()) {
            _playerFailed = true;
            _playing = false;
            _rebuild();
        }
        co_return;
    }
    // Clips may have been removed during the wait, so the index is checked again before it is
    // used.
    if (!current() || index >= int(_project->clips.size())) {
        disposeMontagePlayer(source.mpv);
        co_return;
    }
    source.player->setVolume(_project->clips[std::size_t(index)].volume);
    if (fitOutput) {
        const UprightSize upright = uprightVideoSize(source.player->value());
        _project->fitFrameTo(upright.width, upright.height);
        // fitFrameTo does not notify, so the owner is told directly.
        if (_options.onChanged)
            _options.onChanged(_project);
    }
    try {
        // A failed seek is let pass: the preview then starts wherever the player stands.
        auto seeking = source.player->seekTo(_project->clips[std::size_t(index)].in);
        co_await seeking;
    } catch (...) {
    }
    if (!current()) {
        disposeMontagePlayer(source.mpv);
        co_return;
    }
    // The source now belongs to the page, and _releasePlayer is what disposes it.
    _player = source.player;
    _mpv = source.mpv;
    _still = source.still;
    // _tick sends a speed only when it differs from this, so it must match the new player's
    // starting speed.
    _speed = 1.0;
    connect(_player.get(), &StoryLoopPlayer::changed, this, &MontageStudioPage::_tick);
    if (_mpv) {
        _surface = new VideoSurface(_mpv, _preview);
        // Clicks pass through to the preview, whose filter toggles playback.
        _surface->setAttribute(Qt::WA_TransparentForMouseEvents);
        _surface->setOverlay([this](QPainter& painter) {
            // The play mark has to be drawn by the surface itself, because the surface covers what
            // the preview paints.
            if (!_playing)
                paintIcon(painter, kStoryPlayCircle,
                          QRectF(QRectF(_surface->rect()).center() - QPointF(36, 36), QSizeF(72, 72)), 72,
                          QColor(255, 255, 255, 220));
        });
        _surface->show();
        _muteButton->raise();
    }
    _layoutPreview();
    _rebuild();
    // Playback that was running when select() was called continues on the new player.
    if (wasPlaying) {
        _playing = true;
        _player->play();
        _rebuild();
    }
}

// Runs on the player's reports. Ends the clip at its trimmed out, sets the speed of the segment
// being played and redraws the picture.
void MontageStudioPage::_tick()
{
    if (!_player || !_project)
        return;
    const PlayerValue value = _player->value();
    const Clip* clip = _clip();
    if (!value.initialized || !clip)
        return;
    const std::int64_t position = value.positionMs;
    // Ends 30 ms early: with out at 5000 the clip is over from 4970 on. Paused positions do not
    // count, so one can look at the last frames.
    if (_playing && position >= clip->out - 30) {
        if (_selected + 1 < int(_project->clips.size())) {
            // Out of this player's own report: selecting releases it.
            disconnect(_player.get(), nullptr, this, nullptr);
            // Queued, so select() starts after the player's signal has returned. The disconnect
            // above also keeps another report from queueing a second move to the next clip.
            QMetaObject::invokeMethod(
                this, [this, next = _selected + 1] { runLogged(select(next), QStringLiteral("montage next clip")); },
                Qt::QueuedConnection);
        } else {
            // After the last clip the preview stops and goes back to that clip's start, not to the
            // first clip.
            const std::int64_t start = clip->in;
            pause();
            runLogged(_player->seekTo(start), QStringLiteral("montage seek"));
        }
        return;
    }
    if (_playing) {
        for (const Segment& segment : clip->segments()) {
            // Positions and segments are both in source time, so no speed has to be taken into
            // account here. The end is exclusive, so a position on a bound belongs to the later
            // segment.
            if (segment.startMs <= position && position < segment.endMs) {
                if (segment.speed != _speed) {
                    _speed = segment.speed;
                    _player->setSpeed(_speed);
                }
                break;
            }
        }
    }
    if (_surface)
        _surface->refresh();
    _preview->update();
}

void MontageStudioPage::toggle()
{
    if (!_player)
        return;
    if (_playing) {
        pause();
        return;
    }
    if (const Clip* clip = _clip()) {
        const std::int64_t position = _player->value().positionMs;
        // Outside the window, or in its last 50 ms, play starts over from in. The 50 is more than
        // the 30 of _tick, which would otherwise end the clip right after play was pressed: with
        // out at 5000, a pause at 4960 starts over.
        if (position < clip->in || position >= clip->out - 50)
            runLogged(_player->seekTo(clip->in), QStringLiteral("montage seek"));
    }
    _playing = true;
    _rebuild();
    _player->play();
}

void MontageStudioPage::pause()
{
    // The flag goes first, so that a report caused by what follows does not move on to the next
    // clip. May be called without a player.
    _playing = false;
    _rebuild();
    if (_player) {
        _player->pause();
        _player->setSpeed(1.0);
    }
    // Kept equal to the speed just given to the player; on the next play _tick sees a difference
    // and sends the segment's speed again.
    _speed = 1.0;
}

QCoro::Task<void> MontageStudioPage::finish()
{
    // A set _progress means a render is running, and a second one is not started.
    if (!_project || _progress || _project->clips.empty())
        co_return;
    pause();
    _progress = 0.0;
    _failed = false;
    _renderSession.reset();
    _rebuild();
    QPointer<MontageStudioPage> self(this);
    MontageExportHooks hooks;
    hooks.onProgress = [self](double progress) {
        // A cancelled render has no _progress; without this test a late report would bring the
        // overlay back.
        if (!self || self->_closed || !self->_progress)
            return;
        self->_progress = progress;
        self->_rebuild();
    };
    hooks.onSession = [self](int session) {
        // Kept for cancelRender(), which stops just this session.
        if (self)
            self->_renderSession = session;
    };
    auto rendering = exportMontage(*_project, std::move(hooks));
    const std::optional<QString> file = co_await rendering;
    // An empty _progress means the user cancelled meanwhile. The result is then ignored and not
    // shown as a failure.
    if (!self || _closed || !_progress)
        co_return;
    _renderSession.reset();
    if (file) {
        // A rendered file is the page's answer; a failure keeps the page open with the montage
        // intact.
        close(file);
        co_return;
    }
    _progress.reset();
    _failed = true;
    _rebuild();
}

void MontageStudioPage::cancelRender()
{
    if (!_progress)
        return;
    // Only this editor's render: a story of another publication may be
    // rendering on the same runner.
    if (_renderSession)
        mediaCommandRunner().cancel(*_renderSession);
    _renderSession.reset();
    // Ends the render for the page at once: the overlay goes, and finish() takes the empty value
    // as a cancel when it resumes.
    _progress.reset();
    _rebuild();
}

// Puts up the overlay without rendering anything. While it stands finish() does nothing;
// cancelRender() takes it down.
void MontageStudioPage::showRendering(double progress)
{
    _progress = progress;
    _rebuild();
}

// Brings the page to the state finish() leaves after a failure.
void MontageStudioPage::showRenderFailed()
{
    _progress.reset();
    _failed = true;
    _rebuild();
}

void MontageStudioPage::split()
{
    Clip* clip = _clip();
    if (!_player || !clip)
        return;
    // The player's position is in source time, which is what splitAt takes. It shortens the
    // selected clip in place and returns the rest, or none when either part would be too short.
    std::optional<Clip> second = clip->splitAt(_player->value().positionMs);
    if (!second)
        return;
    // The insert can move the clips in memory, so `clip` must not be used after it. The selection
    // stays on the first half, whose player goes on serving it.
    _project->clips.insert(_project->clips.begin() + _selected + 1, std::move(*second));
    _project->notify();
}

void MontageStudioPage::deleteSelected()
{
    // The last remaining clip cannot be deleted, so the montage keeps at least one.
    if (!_project || _project->clips.size() < 2)
        return;
    if (!_project->remove(_selected))
        return;
    // remove() has already redrawn the page with the old selection, which _clip() allows to be out
    // of range. Deleting index 2 of three clips selects 1; otherwise the same index now means the
    // next clip. Selecting is needed either way, as the player still holds the removed clip's
    // file.
    const int index = std::clamp(_selected, 0, int(_project->clips.size()) - 1);
    runLogged(select(index), QStringLiteral("montage select"));
}

QCoro::Task<void> MontageStudioPage::addClips()
{
    if (!_project)
        co_return;
    QPointer<MontageStudioPage> self(this);
    PickMediaOptions options;
    options.multiple = true;
    options.videosOnly = true;
    auto picking = pickMedia(this, options);
    const QStringList files = co_await picking;
    if (!self || _closed || files.isEmpty())
        co_return;
    auto making = montageClipsOf(files);
    std::vector<Clip> clips = co_await making;
    // Checked again after the second wait; files that yield no clips change nothing.
    if (!self || _closed || !_project || clips.empty())
        co_return;
    // New clips go to the end and join as cuts; the selection stays where it was.
    for (Clip& clip : clips)
        _project->clips.push_back(std::move(clip));
    _project->notify();
}

QCoro::Task<void> MontageStudioPage::pickSound()
{
    if (!_project)
        co_return;
    QPointer<MontageStudioPage> self(this);
    auto picking = studioFilePicker()(this, false);
    const std::optional<QString> file = co_await picking;
    // A pick that was given up leaves the present sound as it is; a new one replaces it.
    if (!self || _closed || !_project || !file)
        co_return;
    _project->sound = *file;
    _project->notify();
}

void MontageStudioPage::removeSound()
{
    if (!_project || !_project->sound)
        return;
    _project->sound.reset();
    _project->notify();
}

void MontageStudioPage::setTool(MontageTool tool)
{
    _tool = tool;
    _rebuild();
}

void MontageStudioPage::trim(double startMs, double endMs)
{
    Clip* clip = _clip();
    if (!clip)
        return;
    // Too short a window is refused and the slider redrawn from the unchanged clip: with in at 0,
    // dragging the end to 200 leaves the end at its last accepted place.
    if (endMs - startMs < kClipMinWindowMs) {
        _rebuild();
        return;
    }
    const std::int64_t in = std::llround(startMs);
    const std::int64_t out = std::llround(endMs);
    // Read before in is overwritten: an unchanged start means the end was dragged.
    const bool endMoved = in == clip->in;
    clip->in = in;
    clip->out = out;
    // Playback stops before the seek; a playing position past the new out would make _tick jump to
    // the next clip.
    pause();
    if (_player)
        runLogged(_player->seekTo(endMoved ? out - 100 : in), QStringLiteral("montage seek"));
    _project->notify();
}

void MontageStudioPage::toggleMute()
{
    Clip* clip = _clip();
    if (!clip)
        return;
    // Exactly 0 is what counts as muted, here and for the icon in _rebuild. Unmuting goes to full
    // volume, whatever the level was before.
    clip->volume = clip->volume == 0 ? 1.0 : 0.0;
    if (_player)
        _player->setVolume(clip->volume);
    _project->notify();
}

void MontageStudioPage::setCurve(SpeedCurve curve)
{
    if (Clip* clip = _clip()) {
        // Playback needs no restart: _tick reads the clip's segments afresh at each report and
        // takes up the new speed.
        clip->curve = curve;
        _project->notify();
    }
}

void MontageStudioPage::setTransition(Transition transition)
{
    // The first clip joins nothing.
    if (Clip* clip = _clip(); clip && _selected > 0) {
        clip->transition = transition;
        _project->notify();
    }
}

void MontageStudioPage::setFilter(ClipFilter filter)
{
    if (Clip* clip = _clip()) {
        clip->filter = filter;
        _project->notify();
    }
}

void MontageStudioPage::setClipVolume(double volume)
{
    if (Clip* clip = _clip()) {
        clip->volume = std::clamp(volume, 0.0, 1.0);
        _project->notify();
    }
}

void MontageStudioPage::setSoundVolume(double volume)
{
    if (!_project)
        return;
    // Used when the montage is rendered; the preview plays the selected clip's own file.
    _project->soundVolume = std::clamp(volume, 0.0, 1.0);
    _project->notify();
}

void MontageStudioPage::moveClip(int from, int to)
{
    // move() has already redrawn the page by the time it returns. The selection then follows the
    // moved clip to its new place.
    if (!_project || !_project->move(from, to))
        return;
    runLogged(select(to), QStringLiteral("montage select"));
}

void MontageStudioPage::close(std::optional<QString> file)
{
    // May be reached more than once, for instance by Escape after a finished render; the first
    // call decides the answer.
    if (_closed)
        return;
    // Set before anything is released, because the waiting coroutines look at it when they resume.
    _closed = true;
    _playing = false;
    _releasePlayer();
    // The project is shared with the owner and may outlive the page, so its later changes must not
    // arrive here.
    if (_project)
        disconnect(_project.get(), nullptr, this, nullptr);
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    _answer.complete(std::move(file));
    hide();
    // Deferred because the call can come from the page's own button, key handler or coroutine,
    // which still has to return.
    deleteLater();
}

// Writes the page's state into its widgets and can be called after any change. It does not alter
// the project, and the sliders take their values without reporting back, so it cannot set itself
// off again.
void MontageStudioPage::_rebuild()
{
    _title->setText(title());
    _doneButton->setText(montageText("Done", "Готово"));
    _doneButton->setEnabled(_project && !_progress);
    _renderingLabel->setText(montageText("Rendering…", "Собираем видео…"));
    _cancelButton->setText(montageText("Cancel", "Отмена"));
    _splitChip->setText(montageText("Split here", "Разрезать здесь"));
    _deleteChip->setText(montageText("Delete", "Удалить"));
    _addChip->setText(montageText("Add clip", "Добавить клип"));
    _noJoin->setText(montageText("The first clip has no join", "У первого клипа перехода нет"));
    _clipLevel->setText(montageText("Clip sound", "Звук клипа"));
    _trackLevel->setText(montageText("Track", "Дорожка"));
    _pickSoundChip->setText(montageText("Pick a sound", "Выбрать звук"));
    _removeSoundChip->setText(montageText("Remove track", "Убрать дорожку"));
    for (std::size_t i = 0; i < _tools.size(); ++i) {
        _tools[i]->setText(montageToolLabel(kMontageTools[i]));
        _tools[i]->setChosen(kMontageTools[i] == _tool);
    }

    const bool editing = bool(_project);
    for (QWidget* part : std::initializer_list<QWidget*>{_length, _strip, _soundRow, _panels})
        part->setVisible(editing);
    for (MontageChip* chip : _tools)
        chip->setVisible(editing);
    _overlay->setVisible(bool(_progress));
    if (_progress) {
        _overlay->setGeometry(rect());
        _overlay->raise();
        _overlay->update();
    }
    const Clip* clip = _clip();
    _muteButton->setVisible(clip != nullptr);
    if (clip) {
        const bool audible = clip->volume != 0;
        _muteButton->setText(QString(QChar(audible ? kMontageVolumeOn.code : kMontageVolumeOff.code)));
        _muteButton->setToolTip(audible ? montageText("Mute", "Выключить звук")
                                        : montageText("Unmute", "Включить звук"));
    }
    // Everything below reads the project, which is not there until _load has finished.
    if (!editing) {
        _preview->update();
        return;
    }
    _length->setText(montageClock(_project->lengthMs()));
    _timeline->relayout(_strip->viewport()->width());
    // The part after the last slash: /music/song.mp3 shows as song.mp3.
    _soundRow->setText(_project->sound ? _project->sound->section(u'/', -1) : montageText("Add a sound", "Добавить звук"));
    _soundRow->setChosen(bool(_project->sound));
    _panels->setCurrentIndex(int(_tool));
    // Without a selected clip the panels keep what they last showed; the setters do nothing then,
    // as they ask _clip() too.
    if (clip) {
        _trim->setValues(double(clip->duration), double(clip->in), double(clip->out));
        for (std::size_t i = 0; i < _curveChips.size(); ++i) {
            _curveChips[i]->setText(montageCurveLabel(kSpeedCurves[i]));
            _curveChips[i]->setChosen(kSpeedCurves[i] == clip->curve);
        }
        for (std::size_t i = 0; i < _joinChips.size(); ++i) {
            _joinChips[i]->setText(montageTransitionLabel(kTransitions[i]));
            _joinChips[i]->setChosen(kTransitions[i] == clip->transition);
        }
        for (std::size_t i = 0; i < _lookChips.size(); ++i) {
            _lookChips[i]->setText(montageFilterLabel(kClipFilters[i]));
            _lookChips[i]->setChosen(kClipFilters[i] == clip->filter);
        }
        _noJoin->setVisible(_selected == 0);
        _joinRow->setVisible(_selected != 0);
        // For a clip without sound the render uses silence and ignores the volume, so the level is
        // hidden.
        _clipLevel->setVisible(clip->hasAudio);
        _clipLevel->setValue(clip->volume);
    }
    _trackLevel->setVisible(bool(_project->sound));
    _trackLevel->setValue(_project->soundVolume);
    _removeSoundChip->setVisible(bool(_project->sound));
    if (_surface)
        _surface->refresh();
    _preview->update();
}

QRectF MontageStudioPage::_previewBox() const
{
    // 9 by 16 until a player reports a real size.
    QSizeF picture(9, 16);
    if (_player) {
        const UprightSize upright = uprightVideoSize(_player->value());
        if (upright.width > 0 && upright.height > 0)
            picture = QSizeF(upright.width, upright.height);
    }
    const QSizeF area = QSizeF(_preview->size()) - QSizeF(16, 8);
    // Fits the picture into the area with its shape kept: a preview of 376 × 408 leaves 360 × 400,
    // where 9 by 16 becomes 225 × 400, centred at 75.5, 4. The lower limit of 1 × 1 covers a
    // preview smaller than the margins.
    const QSizeF fitted = picture.scaled(area.expandedTo(QSizeF(1, 1)), Qt::KeepAspectRatio);
    return {QPointF((_preview->width() - fitted.width()) / 2, (_preview->height() - fitted.height()) / 2), fitted};
}

void MontageStudioPage::_layoutPreview()
{
    const QRectF box = _previewBox();
    if (_surface)
        _surface->setGeometry(box.toRect());
    // At the picture's bottom end corner: the right one, or the left one right to left.
    const int x = isRightToLeft() ? int(box.left()) + 8 : int(box.right()) - _muteButton->width() - 8;
    // 8 px in from the picture's corner, not the preview's, so the button moves with the shape of
    // the video.
    _muteButton->move(x, int(box.bottom()) - _muteButton->height() - 8);
    _muteButton->raise();
}

void MontageStudioPage::_paintPreview(QPainter& painter, const QRectF& area)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = area.center();
    // The states exclude one another in this order: failed, still loading, shown by a surface, or
    // painted here from the still picture.
    if (_playerFailed) {
        paintIcon(painter, kStoryBrokenImage, QRectF(centre - QPointF(24, 24), QSizeF(48, 48)), 48,
                  QColor(255, 255, 255, 180));
        return;
    }
    if (!_player) {
        painter.setPen(QPen(montageAccent(skinOf(this)), 3));
        // Qt counts arcs in sixteenths of a degree: from twelve o'clock, three quarters of a
        // circle clockwise.
        painter.drawArc(QRectF(centre - QPointF(14, 14), QSizeF(28, 28)), 90 * 16, -270 * 16);
        return;
    }
    if (_surface)
        return;  // the surface draws the picture and the play mark
    // Reached with a source that has no mpv player; without a still picture a dark box stands in
    // for it.
    const QRectF box = _previewBox();
    if (_still.isNull())
        painter.fillRect(box, QColor(28, 28, 30));
    else
        painter.drawImage(box, _still);
    if (!_playing)
        paintIcon(painter, kStoryPlayCircle, QRectF(box.center() - QPointF(36, 36), QSizeF(72, 72)), 72,
                  QColor(255, 255, 255, 220));
}

bool MontageStudioPage::eventFilter(QObject* watched, QEvent* event)
{
    // Not swallowed: the window still gets its own resize event.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == _preview) {
        if (event->type() == QEvent::Paint) {
            QPainter painter(_preview);
            _paintPreview(painter, QRectF(_preview->rect()));
            // True ends the event here, so the widget's own painting does not run.
            return true;
        }
        if (event->type() == QEvent::Resize)
            _layoutPreview();
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            toggle();
            return true;
        }
    }
    if (watched == _overlay && event->type() == QEvent::Paint) {
        QPainter painter(_overlay);
        painter.fillRect(_overlay->rect(), QColor(0, 0, 0, 190));
        // Clamped because the bar must stay within its track: on a page 400 wide the track is 240,
        // and progress 0.5 fills 120 of it.
        const double progress = std::clamp(_progress.value_or(0.0), 0.0, 1.0);
        const QRectF track(_overlay->width() * 0.2, _overlay->height() / 2.0 - 24, _overlay->width() * 0.6, 6);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 60));
        painter.drawRoundedRect(track, 3, 3);
        painter.setBrush(montageAccent(skinOf(this)));
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * progress, track.height())), 3, 3);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MontageStudioPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void MontageStudioPage::resizeEvent(QResizeEvent*)
{
    // The constructor sets the geometry before the overlay exists. That is fine because a hidden
    // widget gets its resize event only when shown, so show() has to stay after the widgets are
    // made.
    _overlay->setGeometry(rect());
    if (_project)
        _timeline->relayout(_strip->viewport()->width());
    _layoutPreview();
}

void MontageStudioPage::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        // During a render the key is still accepted but does nothing.
        if (!_progress)
            toggle();
        break;
    case Qt::Key_Delete:
        if (!_progress)
            deleteSelected();
        break;
    case Qt::Key_Escape:
        // The first Escape stops a render, the next one closes the page without a file.
        if (_progress)
            cancelRender();
        else
            close();
        break;
    default:
        QWidget::keyPressEvent(event);
        // Keys not handled here must not reach accept() below, so that the parent can have them.
        return;
    }
    event->accept();
}

QCoro::Task<std::optional<QString>> openMontageStudio(QWidget* context, QStringList files, MontageChanged onChanged,
                                                      std::shared_ptr<MontageProject> project,
                                                      std::optional<QString> sound)
{
    // Without a window to lie over, no page is opened and the answer is none.
    QWidget* window = pageHostOf(context);
    if (!window)
        co_return std::nullopt;
    MontageStudioOptions options;
    options.files = std::move(files);
    options.sound = std::move(sound);
    options.project = std::move(project);
    options.onChanged = std::move(onChanged);
    // Owned by the window as its child; it deletes itself after close().
    auto* page = new MontageStudioPage(window, std::move(options));
    // Held as a local, so the wait does not depend on the page, which may be deleted once it has
    // answered.
    const Future<std::optional<QString>> answer = page->answer();
    co_return co_await answer;
}

}  // namespace kestu
