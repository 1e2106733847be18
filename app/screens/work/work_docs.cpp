/*
 * Shows a space's pages, or its boards and presentations, as a tab with one content widget that
 * render() picks from the state: editor, board view, reader or list. Actions, loads and server
 * pushes change the list, the open item and the flags, then call render(), which keeps the present
 * widget where it can and renews only what changed. Coroutines hold a QPointer to the tab and test
 * it before touching the tab after a wait. Reads also carry a sequence number, so a late answer
 * cannot undo a newer action.
 */
#include "app/screens/work/work_docs.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include <QtCore/QDateTime>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/core/desktop_log.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_results.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
#include "app/net/session.h"
#include "app/protocol/user.h"
#include "app/protocol/workspace.h"
#include "app/screens/work/doc_editor.h"
#include "app/screens/work/doc_reader.h"
#include "app/screens/work/work_pick_sheet.h"
#include "app/spaces/doc_templates.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/window_modal.h"
#include "app/screens/work/work_doc_views.h"
#include "app/screens/work/work_visibility_sheet.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/pointer_menu.h"
#include "app/widgets/pressable.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

constexpr Icon kDocsPage{0xe873};
constexpr Icon kDocsSlides{0xe41b};
constexpr Icon kDocsChevron{0xe5cf};
constexpr Icon kDocsChevronNext{0xe5cc};
constexpr Icon kDocsMosaic{0xe9b0};
constexpr Icon kDocsFileOpen{0xeaf3};
// The most ancestors shown above a page. It also ends the walk in trail() when parents form a loop
// that leaves out the open page, such as 5 under 6 and 6 under 5.
constexpr std::size_t kDocsTrail = 16;
constexpr double kDocsChevronMs = 150;

bool docsRussian() { return appStrings().language() == Language::ru; }

// A name without an icon here falls back to the plain page icon, so a new template still gets a
// picture.
Icon docTemplateIcon(const QString& name)
{
    if (name == QLatin1String("groups"))
        return Icon{0xf233};
    if (name == QLatin1String("assignment"))
        return Icon{0xe85d};
    if (name == QLatin1String("gavel"))
        return Icon{0xe90e};
    if (name == QLatin1String("menu_book"))
        return Icons::menuBook;
    if (name == QLatin1String("replay"))
        return Icon{0xe042};
    return kDocsPage;
}

// The name of a new board or presentation: one field, Cancel and Save.
class BoardNameQuestion : public WindowModal {
public:
    // The typed name leaves through `answerText`, which the Save handler and the asking coroutine
    // share, so it does not depend on the card still being there. Cancel answers 0 and leaves the
    // string as it was.
    BoardNameQuestion(QWidget* window, bool presentation, const QString& proposed, std::shared_ptr<QString> answerText)
        : WindowModal(window, {false, 380, 16}, 0)
    {
        setObjectName(QStringLiteral("boardName"));
        auto* column = new QVBoxLayout(card());
        column->setContentsMargins(20, 18, 20, 12);
        QLabel* heading = modalHeading(QString(), card());
        onLanguageChange(heading, [heading, presentation] {
            heading->setText(presentation ? appStrings().canvasPresentation() : appStrings().docCanvasName());
        });
        column->addWidget(heading);
        auto* field = new InsetField({.autofocus = true}, card());
        field->setObjectName(QStringLiteral("boardNameField"));
        field->setText(proposed);
        column->addWidget(field);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new LabelButton(appStrings().commonCancel(), 15, 600, QSize(64, 36), 12, card());
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setOnTap([this] { answer(0); });
        auto* save = new LabelButton(appStrings().commonSave(), 15, 700, QSize(64, 36), 12, card());
        save->setObjectName(QStringLiteral("save"));
        save->setOnTap([this, field, answerText] {
            *answerText = field->text().trimmed();
            // The text has to be stored before this: the waiting coroutine reads the shared string
            // as soon as it sees the 1.
            answer(1);
        });
        onSkinChange(card(), [this, cancel, save] {
            cancel->setColor(skinOf(card()).subtext);
            save->setColor(skinOf(card()).accent);
        });
        onLanguageChange(card(), [cancel, save] {
            cancel->setLabel(appStrings().commonCancel());
            save->setLabel(appStrings().commonSave());
        });
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        open();
    }
};

QString docTitle(const WorkDoc& item)
{
    return item.title().empty() ? appStrings().workDocUntitled() : QString::fromStdString(item.title());
}

// One row of the list: indent, chevron slot, icon, title, second line, status.
class DocRow : public Pressable {
public:
    // The row keeps its own copy of the item, because the list's vector is reordered and refilled
    // while rows live. A toggle replaces the row instead of changing it, so `turnedAt` hands over
    // the start of the turn in milliseconds, and a row made again halfway goes on from the right
    // angle. Without it the chevron rests.
    DocRow(const WorkDoc& item, int depth, bool hasChildren, bool collapsed, std::function<void()> onToggle,
           QWidget* parent, std::optional<std::int64_t> turnedAt = std::nullopt)
        : Pressable(parent)
        , _item(item)
        , _depth(depth)
        , _hasChildren(hasChildren)
        , _collapsed(collapsed)
        , _onToggle(std::move(onToggle))
        , _turnedAt(turnedAt)
    {
        setFixedHeight(56);
        followSkin(this);
        setProperty("chevronTurn", chevronTurn());
        // The chevron just toggled turns its quarter over 150 ms.
        if (_turnedAt && chevronTurn() != (_collapsed ? -90.0 : 0.0))
            _turning.startPeriodic(16, [this] {
                setProperty("chevronTurn", chevronTurn());
                update();
                // The exact comparison holds: progress is clamped to 1, and the sum then gives the
                // end angle itself, 0 + (-90 - 0) * 1 = -90 when shutting and -90 + (0 + 90) * 1 =
                // 0 when opening.
                if (chevronTurn() == (_collapsed ? -90.0 : 0.0))
                    _turning.stop();
            });
        if (!item.status().empty()) {
            _chip = new DocStatusChip(QString::fromStdString(item.status()), {}, this);
            // Lets a press on the chip fall through to the row, so tapping there opens the page
            // like the rest of the row.
            _chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (_chip) {
            const QSize size = _chip->sizeHint();
            // In a row 400 wide a chip of 60 goes to x = 328, or to x = 12 in a right-to-left
            // language.
            const int x = layoutDirection() == Qt::RightToLeft ? 12 : width() - size.width() - 12;
            _chip->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release on the chevron ends here and never reaches Pressable, otherwise folding a
        // branch would open its page as well. The toggle may drop this very row, but drop() only
        // schedules the deletion, so returning through the handler is still valid.
        if (_hasChildren && mirrored(chevronBox()).contains(event->position())) {
            event->accept();
            if (_onToggle)
                _onToggle();
            return;
        }
        Pressable::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (_hasChildren) {
            const QRectF box = mirrored(chevronBox());
            painter.save();
            // The origin moves to the middle of the box first, so the rotation turns the icon
            // about its own centre.
            painter.translate(box.center());
            painter.rotate(chevronTurn());
            paintIcon(painter, kDocsChevron, QRectF(-14, -14, 28, 28), 20, skin.subtext);
            painter.restore();
        }
        // The 28 px chevron slot is kept even for rows without children, so titles of one depth
        // line up. At depth 2 the icon starts at 12 + 36 + 28 = 76 and the text at 108.
        const double left = 12 + 18.0 * _depth + 28;
        const WorkDocKind kind = workDocKindOf(_item.kind());
        paintIcon(painter, kind == WorkDocKind::canvas ? Icons::dashboard
                           : kind == WorkDocKind::presentation ? kDocsSlides
                                                               : kDocsPage,
                  mirrored(QRectF(left, 0, 24, height())), 20, kind == WorkDocKind::canvas ? skin.accent : skin.subtext);
        const double textLeft = left + 32;
        // The text stops 8 px before the chip. With a width of 400 and a chip of 60, right is 400
        // - 12 - 68 = 320; a row without a chip ends at 388.
        const double right = width() - 12 - (_chip ? _chip->sizeHint().width() + 8 : 0);
        QFont font = this->font();
        font.setPixelSize(textPx(14));
        painter.setFont(font);
        painter.setPen(skin.text);
        const QString second = secondLine();
        const QRectF titleBox =
            mirrored(QRectF(textLeft, second.isEmpty() ? 0 : 8, right - textLeft, second.isEmpty() ? height() : 22));
        painter.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeading,
                         QFontMetrics(font).elidedText(docTitle(_item), Qt::ElideRight, int(titleBox.width())));
        if (!second.isEmpty()) {
            font.setPixelSize(textPx(12));
            painter.setFont(font);
            painter.setPen(skin.subtext);
            const QRectF lineBox = mirrored(QRectF(textLeft, 30, right - textLeft, 18));
            painter.drawText(lineBox, Qt::AlignVCenter | Qt::AlignLeading,
                             QFontMetrics(font).elidedText(second, Qt::ElideRight, int(lineBox.width())));
        }
    }

public:
    // Whether the row draws this item at this place of the tree as it is.
    bool shows(const WorkDoc& item, int depth, bool hasChildren, bool collapsed) const
    {
        // Has to cover whatever the paint code and the chip draw: a drawn field that is not
        // compared here would stay stale after a push, since place() keeps a row that answers
        // true. The last editor counts by displayed name, so other changes to that user do not
        // remake the row. The language is left to listShape(), which rebuilds the whole list.
        return depth == _depth && hasChildren == _hasChildren && collapsed == _collapsed &&
               item.title() == _item.title() && item.kind() == _item.kind() && item.status() == _item.status() &&
               item.updated_at() == _item.updated_at() && item.created_at() == _item.created_at() &&
               item.has_updated_by() == _item.has_updated_by() &&
               (!item.has_updated_by() || displayName(item.updated_by()) == displayName(_item.updated_by()));
    }

private:
    QRectF chevronBox() const { return QRectF(12 + 18.0 * _depth, 0, 28, height()); }
    // Goes in a straight line from the old angle to the new one. When shutting, 0 ms gives 0, 75
    // ms gives -45 and 150 ms or more gives -90; opening runs from -90 back to 0. The clamp also
    // keeps the angle in range if the clock steps back.
    double chevronTurn() const
    {
        const double to = _collapsed ? -90.0 : 0.0;
        if (!_turnedAt)
            return to;
        const double done = std::clamp(double(clock().nowMs() - *_turnedAt) / kDocsChevronMs, 0.0, 1.0);
        return (_collapsed ? 0.0 : -90.0) + (to - (_collapsed ? 0.0 : -90.0)) * done;
    }
    // A box laid out from the left, put at the right in a right-to-left language.
    QRectF mirrored(const QRectF& box) const
    {
        if (layoutDirection() != Qt::RightToLeft)
            return box;
        // In a row 400 wide a box from 76 to 100 lands at x = 300 and keeps its width of 24.
        // Painting and the chevron's hit test both go through here, so they agree on the place.
        return QRectF(width() - box.right(), box.top(), box.width(), box.height());
    }

    QString secondLine() const
    {
        QStringList parts;
        const WorkDocKind kind = workDocKindOf(_item.kind());
        if (kind == WorkDocKind::canvas)
            parts << appStrings().docKindCanvas();
        if (kind == WorkDocKind::presentation)
            parts << appStrings().docKindPresentation();
        if (_item.has_updated_by())
            parts << appStrings().workUpdatedBy(displayName(_item.updated_by()));
        // Zero stands for no time: the creation time fills in for a missing update, and with both
        // missing the date is left out. The values are seconds, shown in the local time zone.
        const std::int64_t time = _item.updated_at() != 0 ? _item.updated_at() : _item.created_at();
        if (time != 0)
            parts << QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("dd.MM.yyyy"));
        return parts.join(QStringLiteral(" · "));
    }

    WorkDoc _item;
    int _depth;
    bool _hasChildren;
    bool _collapsed;
    std::function<void()> _onToggle;
    DocStatusChip* _chip = nullptr;
    std::optional<std::int64_t> _turnedAt;
    Timer _turning;
};

// The rows of the list, made only for the part in view: a push or a toggle
// makes again only the rows whose look it changed, and a long list costs the
// rows on screen.
class DocsListView : public QWidget {
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kPad = 4;
    // How far past the view rows are made, so a short scroll finds them.
    static constexpr int kAhead = 600;

    // `make` receives an index into the rows last set and returns a new row with the given parent.
    // `shut` is asked at each placing, so a toggle shows up as a difference in shows() without the
    // list keeping fold state of its own.
    DocsListView(QScrollArea* scroll, std::function<DocRow*(std::size_t row, QWidget* parent)> make,
                 std::function<bool(std::uint64_t id)> shut)
        : QWidget(scroll)
        , _scroll(scroll)
        , _make(std::move(make))
        , _shut(std::move(shut))
    {
        setObjectName(QStringLiteral("docsList"));
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    }

    // The tree as it is now; `items` must outlive the next call.
    void setRows(const std::vector<WorkDoc>* items, std::vector<DocTreeRow> rows)
    {
        // The rows refer to items by index, so both have to be exchanged together. After the
        // vector behind `items` changes, this has to be called before the next scroll or resize,
        // or place() would look up wrong or vanished entries.
        _items = items;
        _rows = std::move(rows);
        // The minimum height gives the scroll bar its range although most rows do not exist as
        // widgets: 100 rows make 8 + 5600 = 5608 px.
        setMinimumHeight(2 * kPad + kRowHeight * int(_rows.size()));
        place();
    }

    QSize sizeHint() const override { return {320, 2 * kPad + kRowHeight * int(_rows.size())}; }

    // Rows made since the view began (the benchmark and the tests count them).
    int made() const { return _madeCount; }

    // Goes over the rows in and near the view, takes an existing widget by item id if it still
    // shows the same, and makes the others. A row that only moved is given its new position and
    // not made again.
    void place()
    {
        // Scrolling and resizing can call this before the first setRows().
        if (!_items)
            return;
        const int top = _scroll->verticalScrollBar()->value();
        // Before the first layout the view has no height yet: a screen's worth is made.
        const int seen = std::max(_scroll->viewport()->height(), 800);
        // Scrolled to 1200 with a view of 800, first is 596 / 56 = 10 and last is 2596 / 56 + 1 =
        // 47, so rows 10 to 46 are made. Near the top the difference is negative and max() holds
        // it at 0.
        const int first = std::max(0, (top - kAhead - kPad) / kRowHeight);
        const int last = std::min(int(_rows.size()), (top + seen + kAhead - kPad) / kRowHeight + 1);
        std::unordered_map<std::uint64_t, DocRow*> kept;
        kept.reserve(std::size_t(std::max(0, last - first)));
        for (int i = first; i < last; ++i) {
            const DocTreeRow& row = _rows[std::size_t(i)];
            const WorkDoc& item = (*_items)[row.item];
            DocRow* tile = nullptr;
            if (const auto found = _shown.find(item.id()); found != _shown.end()) {
                tile = found->second;
                // A matched row leaves _shown, so what is still in the map after the loop is out
                // of range or no longer in the tree, and gets dropped.
                _shown.erase(found);
                if (!tile->shows(item, row.depth, row.hasChildren, _shut(item.id()))) {
                    drop(tile);
                    tile = nullptr;
                }
            }
            if (!tile) {
                tile = _make(std::size_t(i), this);
                ++_madeCount;
            }
            const QRect place(0, kPad + kRowHeight * i, width(), kRowHeight);
            if (tile->geometry() != place)
                tile->setGeometry(place);
            if (!tile->isVisible())
                tile->show();
            kept.emplace(item.id(), tile);
        }
        for (auto& [id, tile] : _shown)
            drop(tile);
        _shown = std::move(kept);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (event->oldSize().width() != width())
            for (auto& [id, tile] : _shown)
                tile->resize(width(), kRowHeight);
        place();
    }

private:
    // The row may be the one whose tap led here: it goes once the event is done.
    static void drop(DocRow* tile)
    {
        // The name is cleared because the replacement carries the same one, and a lookup by name
        // would otherwise still find the dying row. Hiding it at once keeps it from being seen or
        // tapped until it is deleted.
        tile->setObjectName(QString());
        tile->hide();
        tile->deleteLater();
    }

    QScrollArea* _scroll;
    std::function<DocRow*(std::size_t row, QWidget* parent)> _make;
    std::function<bool(std::uint64_t id)> _shut;
    const std::vector<WorkDoc>* _items = nullptr;
    std::vector<DocTreeRow> _rows;
    // The living rows by item id, as the last place() left them. They are children of this widget,
    // so Qt deletes them along with it.
    std::unordered_map<std::uint64_t, DocRow*> _shown;
    int _madeCount = 0;
};

}  // namespace

// --- The status chip ---------------------------------------------------------------

DocStatusChip::DocStatusChip(QString status, std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent)
    , _status(std::move(status))
    , _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("docStatusChip"));
    followSkin(this);
    onLanguageChange(this, [this] { updateGeometry(); update(); });
    // With no status and no handler there is nothing to show, and sizeHint() and paintEvent() test
    // the same pair. With a handler an empty status stays visible, so the user has something to
    // tap to set one.
    if (_status.isEmpty() && !_onChanged)
        hide();
}

// An unknown status reads like no status, yet it is still drawn with a filled background, because
// painting looks at whether the string is empty and not at the label.
QString DocStatusChip::labelOf(const QString& status)
{
    const AppLocalizations& strings = appStrings();
    if (status == QLatin1String("draft"))
        return strings.docStatusDraft();
    if (status == QLatin1String("review"))
        return strings.docStatusReview();
    if (status == QLatin1String("done"))
        return strings.docStatusDone();
    return strings.docStatusNone();
}

QColor DocStatusChip::colorOf(const QString& status)
{
    if (status == QLatin1String("review"))
        return QColor(0xF2, 0xA9, 0x3B);
    if (status == QLatin1String("done"))
        return QColor(0x34, 0xB3, 0x6B);
    return QColor(0x8C, 0x93, 0xA3);
}

// Measuring and painting share this font, otherwise the text would not fit the size asked for. A
// scale of 1 gives 10.5, rounded to 11 px; a scale of 0.7 gives 7, which the lower bound raises to
// 8.
static QFont docChipFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPixelSize(std::max(8, int(std::round(10.5 * textScale()))));
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

QSize DocStatusChip::sizeHint() const
{
    if (_status.isEmpty() && !_onChanged)
        return {0, 0};
    const QFontMetrics metrics(docChipFont(this));
    // Eight px on each side, and 14 more for the chevron when the chip can be changed: a label of
    // 50 asks for 66 or 80. paintEvent() subtracts the same numbers, so the two have to change
    // together.
    return {metrics.horizontalAdvance(labelOf(_status).toUpper()) + 16 + (_onChanged ? 14 : 0), metrics.height() + 8};
}

void DocStatusChip::paintEvent(QPaintEvent*)
{
    if (_status.isEmpty() && !_onChanged)
        return;
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = colorOf(_status);
    QColor border = color;
    border.setAlphaF(0.6);
    painter.setPen(QPen(border, 1));
    QColor fill = color;
    fill.setAlphaF(0.18);
    painter.setBrush(_status.isEmpty() ? QBrush(Qt::NoBrush) : QBrush(fill));
    // The half-pixel inset puts the 1 px outline on whole pixels and keeps its outer half from
    // being cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setFont(docChipFont(this));
    painter.setPen(_status.isEmpty() ? skin.subtext : skin.labelTone(color));
    painter.drawText(QRect(8, 0, width() - 16 - (_onChanged ? 14 : 0), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     labelOf(_status).toUpper());
    if (_onChanged)
        paintIcon(painter, kDocsChevron, QRectF(width() - 20, 0, 16, height()), 14,
                  _status.isEmpty() ? skin.subtext : color);
}

void DocStatusChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A chip that cannot be changed hands the event to QWidget, which ignores it and so passes it
    // to the parent. A release outside the chip opens nothing, so a press can be taken back by
    // dragging away.
    if (!_onChanged || !rect().contains(event->position().toPoint()))
        return QWidget::mouseReleaseEvent(event);
    openMenu();
}

void DocStatusChip::openMenu()
{
    if (!_onChanged || !window())
        return;
    // The menu gets its own copy of the handler and does not capture the chip: a push can replace
    // the reader's status line, and the chip with it, while the menu is open.
    const auto onChanged = _onChanged;
    openPointerMenu(this, mapTo(window(), QPointF(0, height())), [onChanged](PointerMenu& menu) {
        std::vector<QWidget*> entries;
        // The empty string is a real choice: it takes the status away.
        for (const char* status : {"", "draft", "review", "done"}) {
            const QString value = QString::fromLatin1(status);
            auto* entry = new PointerMenuEntry(menu, {Icons::checkCircle, labelOf(value), {}, colorOf(value)},
                                               [onChanged, value] { onChanged(value); });
            entry->setObjectName(QStringLiteral("docStatus-") + (value.isEmpty() ? QStringLiteral("none") : value));
            entries.push_back(entry);
        }
        return entries;
    });
}

// --- The tab ---------------------------------------------------------------------

WorkDocs::WorkDocs(const WorkTabInputs& inputs, bool boards, WorkTabRoads roads, QWidget* parent)
    : WorkTabBody(parent)
    , _in(inputs)
    , _boards(boards)
    , _roads(std::move(roads))
{
    setObjectName(boards ? QStringLiteral("workBoards") : QStringLiteral("workDocs"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _updates = session().api().workDocUpdates.listen([this](const WorkDocUpdated& update) { apply(update); });
    onLanguageChange(this, [this] { render(); });
    render();
    runLogged(load(), QStringLiteral("docs: load"));
    runLogged(loadGrants(), QStringLiteral("docs: grants"));
    if (_boards && inputs.openDocId) {
        // Set before the read starts, because readInitial() compares against it at the end and
        // takeInputs() uses it to tell a new request from a repeated one. The pages tab does not
        // act on the asked id.
        _initial = inputs.openDocId;
        runLogged(readInitial(*inputs.openDocId), QStringLiteral("docs: open the asked item"));
    }
}

WorkDocs::~WorkDocs() = default;

void WorkDocs::takeInputs(const WorkTabInputs& inputs)
{
    const bool roleChanged = inputs.role != _in.role || inputs.powers.size() != _in.powers.size();
    // Compared with the last id asked for, not with the open item. Inputs that carry the same id
    // again therefore do not pull the user back into an item they have left.
    const bool newInitial = _boards && inputs.openDocId && inputs.openDocId != _initial;
    // The old inputs are needed for the two comparisons above, the new ones for what follows:
    // read() takes the chat id and render() the role and powers from _in.
    _in = inputs;
    if (_view)
        _view->setActive(inputs.shown);
    if (newInitial) {
        _initial = inputs.openDocId;
        runLogged(readInitial(*inputs.openDocId), QStringLiteral("docs: open the asked item"));
    }
    if (roleChanged)
        render();
}

// Loads and pushes bring every kind of item; this test splits them, so boards and presentations go
// to one tab and plain pages to the other.
bool WorkDocs::matches(const WorkDoc& item) const
{
    const WorkDocKind kind = workDocKindOf(item.kind());
    return _boards ? kind == WorkDocKind::canvas || kind == WorkDocKind::presentation : kind == WorkDocKind::doc;
}

void WorkDocs::sortItems() { std::stable_sort(_items.begin(), _items.end(), docsNewestFirst); }

// The list stays sorted: the pushed item takes its place, and only the items
// between its old and new places move.
void WorkDocs::placeItem(std::uint64_t id, const WorkDoc* doc)
{
    // A null `doc` means the item is to leave the list, either because it was deleted or because
    // its kind no longer belongs to this tab. An id not yet in the list is inserted behind its
    // equals.
    auto at = std::find_if(_items.begin(), _items.end(), [&](const WorkDoc& item) { return item.id() == id; });
    if (at == _items.end()) {
        if (doc)
            _items.insert(std::upper_bound(_items.begin(), _items.end(), *doc, docsNewestFirst), *doc);
        return;
    }
    if (!doc) {
        _items.erase(at);
        return;
    }
    *at = *doc;
    // Only this entry was overwritten, so the parts before and after it are still sorted and can
    // be searched separately. If D in A B C D now belongs before B, `before` points at B and the
    // rotation turns B C D into D B C.
    const auto before = std::upper_bound(_items.begin(), at, *at, docsNewestFirst);
    if (before != at) {
        std::rotate(before, at, at + 1);
        return;
    }
    // The move towards the end: if A in A B C D now belongs after C, `after` points at D and the
    // rotation turns A B C into B C A. An item that stays put gives after == at + 1, and the
    // rotation does nothing.
    const auto after = std::lower_bound(at + 1, _items.end(), *at, [](const WorkDoc& item, const WorkDoc& placed) {
        return docsNewestFirst(item, placed);
    });
    std::rotate(at, at + 1, after);
}

// Without a signed-in user the id is 0. The answer can change while an item is open, as the role,
// the powers and the grants arrive on their own; the reader's keys and render() therefore ask
// again each time.
bool WorkDocs::mayChange(const WorkDoc& item) const
{
    return mayChangeWorkItem(session().user() ? session().user()->id() : 0, item.created_by_id(), item.edit_by(),
                             _in.powers, _in.role.toStdString(), {}, &_grants);
}

bool WorkDocs::mayCreate() const { return mayCreateWorkItem(_in.powers, _in.role.toStdString()); }

// Worked out from the state and not from the widgets, so rows scrolled out of view are included.
std::vector<std::pair<std::uint64_t, int>> WorkDocs::rows() const
{
    std::vector<std::pair<std::uint64_t, int>> out;
    for (const DocTreeRow& row : docTreeRows(_items, _collapsed))
        out.emplace_back(_items[row.item].id(), row.depth);
    return out;
}

// The ancestors of the open item, outermost first: for page 9 under 5 under 2 it gives 2, 5. The
// pointers lead into _items and hold only until that vector changes, so callers use them at once
// and keep ids for later.
std::vector<const WorkDoc*> WorkDocs::trail() const
{
    std::vector<const WorkDoc*> out;
    if (!_open)
        return out;
    std::uint64_t parent = _open->parent_id();
    while (parent != 0 && out.size() < kDocsTrail) {
        const auto found =
            std::find_if(_items.begin(), _items.end(), [&](const WorkDoc& item) { return item.id() == parent; });
        // The walk ends at a parent that is not in this tab's list, and when it comes round to the
        // open page itself.
        if (found == _items.end() || found->id() == _open->id())
            break;
        out.insert(out.begin(), &*found);
        parent = found->parent_id();
    }
    return out;
}

// As in trail(), the pointers are good only until _items changes. An item that names itself as its
// parent is not listed as its own child.
std::vector<const WorkDoc*> WorkDocs::childrenOf(std::uint64_t id) const
{
    std::vector<const WorkDoc*> out;
    for (const WorkDoc& item : _items)
        if (item.parent_id() == id && item.id() != id)
            out.push_back(&item);
    std::stable_sort(out.begin(), out.end(), [](const WorkDoc* a, const WorkDoc* b) { return docChildrenOrder(*a, *b); });
    return out;
}

QCoro::Task<void> WorkDocs::load()
{
    const QPointer<WorkDocs> self(this);
    try {
        auto asking = api::workDocs(session().api(), _in.chatId);
        std::vector<WorkDoc> docs = co_await std::move(asking);
        if (!self)
            co_return;
        // The answer replaces the whole list. The open item is a separate copy in _open, so a page
        // being read stays open through a reload.
        _items.clear();
        for (WorkDoc& doc : docs)
            if (matches(doc))
                _items.push_back(std::move(doc));
        sortItems();
        _loading = false;
        _failed = false;
    } catch (const ApiException&) {
        if (!self)
            co_return;
        // The flags change only when an answer is in, so during a retry the failure text stays up.
        // The items from an earlier load are kept, though the list shows the failure instead of
        // them.
        _loading = false;
        _failed = true;
    }
    render();
}

QCoro::Task<void> WorkDocs::loadGrants()
{
    const QPointer<WorkDocs> self(this);
    try {
        auto asking = api::roles(session().api(), _in.chatId);
        const RolesResponse roles = co_await std::move(asking);
        if (!self)
            co_return;
        // Grants decide what the user may change, and they can arrive after the list or an open
        // page is already shown, hence another render.
        _grants = roles.grants();
        render();
    } catch (const ApiException&) {
        // Rules that name roles then admit nobody by their roles.
    }
}

// Fetches one item and opens it, keeping the link history in step. A followed link pushes the page
// being left, a step back pops the one returned to, `keepHistory` leaves it alone, and any other
// opening clears it. A link from page 1 to 2 leaves [1]; goBack() then reads 1 and the pop leaves
// it empty. The history moves only after the answer, so a request that throws costs no step.
QCoro::Task<void> WorkDocs::read(std::uint64_t id, bool back, bool fromLink, bool keepHistory)
{
    const std::optional<std::uint64_t> current = _open ? std::optional(_open->id()) : std::nullopt;
    if (fromLink && current == id)
        co_return;
    // Each read takes the next number, and showList(), edit() and newPage() raise it too. An
    // answer whose number is no longer the latest is dropped, so a slow page cannot open over what
    // the user did since.
    const int mine = ++_readSequence;
    _reading = true;
    render();
    const QPointer<WorkDocs> self(this);
    try {
        auto asking = api::workDocs(session().api(), _in.chatId, id);
        std::vector<WorkDoc> docs = co_await std::move(asking);
        // A stale answer must not clear _reading either, since the flag may by now belong to a
        // newer read.
        if (!self || mine != _readSequence)
            co_return;
        _reading = false;
        if (!docs.empty() && matches(docs.front())) {
            if (fromLink && current)
                _history.push_back(*current);
            else if (back && !_history.empty())
                _history.pop_back();
            else if (!keepHistory)
                _history.clear();
            _open = std::move(docs.front());
        } else {
            // A page that does not come back is still taken off the history, otherwise Back would
            // try the same one forever.
            if (back && !_history.empty())
                _history.pop_back();
            showAppToast(appStrings().spaceLoadFailed());
        }
        render();
    } catch (const ApiException&) {
        if (!self || mine != _readSequence)
            co_return;
        _reading = false;
        render();
        showAppToast(appStrings().spaceLoadFailed());
    }
}

QCoro::Task<void> WorkDocs::readInitial(std::uint64_t id)
{
    const QPointer<WorkDocs> self(this);
    auto reading = read(id);
    co_await std::move(reading);
    // read() turns an ApiException into a toast, so the callback runs after a failed opening as
    // well. If another item was asked for meanwhile, this call stays silent and leaves it to the
    // newer one.
    if (self && _initial == id && _roads.onDocOpened)
        _roads.onDocOpened();
}

// The item is taken by value because the coroutine is suspended while the sheet is up, and _open
// may be replaced or reset during that time.
QCoro::Task<void> WorkDocs::editVisibility(WorkDoc item)
{
    auto asking = showWorkVisibilitySheet(this, _in.chatId, item.id(), QStringLiteral("doc"),
                                          QString::fromStdString(item.see_by()),
                                          {.editBy = QString::fromStdString(item.edit_by()),
                                           .openBy = QString::fromStdString(item.open_by()),
                                           .presentation = item.kind() == "presentation"});
    co_await std::move(asking);
}

// Raising the sequence drops a read still on its way; its answer would otherwise open a page over
// the list just shown.
void WorkDocs::showList()
{
    ++_readSequence;
    _reading = false;
    _open.reset();
    _history.clear();
    render();
}

// Goes back along followed links first, then up to the parent page, and to the list when there is
// neither. The history entry is not removed here: read() pops it when the answer is in.
void WorkDocs::goBack()
{
    if (!_history.empty()) {
        runLogged(read(_history.back(), true), QStringLiteral("docs: back"));
        return;
    }
    const auto ancestors = trail();
    if (!ancestors.empty()) {
        runLogged(read(ancestors.back()->id()), QStringLiteral("docs: up"));
        return;
    }
    showList();
}

void WorkDocs::toggle(std::uint64_t id)
{
    // Has to be stored before render(), which makes the toggled row anew and hands it this time.
    // Only the latest toggle is kept; a row still turning from an earlier one has its own copy of
    // the start time.
    _turn = {id, clock().nowMs()};
    const auto at = std::find(_collapsed.begin(), _collapsed.end(), id);
    if (at == _collapsed.end())
        _collapsed.push_back(id);
    else
        _collapsed.erase(at);
    render();
}

// Builds a request that carries the whole item, so whatever is not being changed is copied from
// `item`, attachments by id. A missing optional means keep the old value, while an empty string is
// a value: that is how a status is taken away.
WorkDocUpsertRequest WorkDocs::rewrite(const WorkDoc& item, std::optional<QString> body,
                                       std::optional<QString> status) const
{
    WorkDocUpsertRequest request;
    request.set_id(item.id());
    request.set_chat_id(_in.chatId);
    request.set_title(item.title());
    request.set_body(body ? body->toStdString() : item.body());
    for (const Attachment& file : item.attachments())
        request.add_attachment_ids(file.id());
    // An item without a kind is sent as a plain page.
    request.set_kind(item.kind().empty() ? std::string("doc") : item.kind());
    request.set_parent_id(item.parent_id());
    request.set_status(status ? status->toStdString() : item.status());
    return request;
}

QCoro::Task<void> WorkDocs::tick(WorkDoc item, QString body)
{
    // The new text is shown before the server has answered, so the box reacts at once. `item` has
    // to be a copy: the caller passes *_open, which is overwritten two lines down while the
    // request is still to be built from the old item.
    WorkDoc shown = item;
    shown.set_body(body.toStdString());
    _open = shown;
    render();
    const QPointer<WorkDocs> self(this);
    try {
        auto writing = api::upsertWorkDoc(session().api(), rewrite(item, body, std::nullopt));
        WorkDoc stored = co_await std::move(writing);
        if (self && _open && _open->id() == stored.id()) {
            _open = std::move(stored);
            render();
        }
    } catch (const ApiException&) {
        // The ticked box stays shown until a reload or a push replaces it.
        if (self)
            showAppToast(appStrings().workSaveFailed());
    }
}

// Unlike tick(), nothing changes on screen until the server answers, so a failed write leaves the
// old status standing. The answer is taken over only if the same page is still open.
QCoro::Task<void> WorkDocs::setStatus(WorkDoc item, QString status)
{
    const QPointer<WorkDocs> self(this);
    try {
        auto writing = api::upsertWorkDoc(session().api(), rewrite(item, std::nullopt, status));
        WorkDoc stored = co_await std::move(writing);
        if (self && _open && _open->id() == stored.id()) {
            _open = std::move(stored);
            render();
        }
    } catch (const ApiException&) {
        if (self)
            showAppToast(appStrings().workSaveFailed());
    }
}

void WorkDocs::apply(const WorkDocUpdated& update)
{
    // Pushes come for the whole session, so those of other spaces are sorted out first.
    if (update.doc().chat_id() != _in.chatId)
        return;
    const std::uint64_t id = update.doc().id();
    // A deleted item, or one whose kind moved to the other tab, is passed as null and so leaves
    // the list.
    placeItem(id, !update.deleted() && matches(update.doc()) ? &update.doc() : nullptr);
    if (!_open || _open->id() != id)
        return render();
    if (update.deleted()) {
        if (_editing && _editor) {
            // Deleted by someone else while edited here: closed unwritten.
            _editor->pageDeletedElsewhere();
            showAppToast(appStrings().docPageDeletedElsewhere());
        }
        _open.reset();
        _editing = false;
        return render();
    }
    if (_editing)
        return;  // the editor keeps its own text
    // For a page an empty body is taken as a body that was not sent along: the open page keeps its
    // text and is fetched again with the link history untouched. If a read is already running, no
    // second one is started. Boards take the push as it is.
    if (update.doc().body().empty() && !_boards) {
        if (!_reading)
            runLogged(read(id, false, false, true), QStringLiteral("docs: fetch the page"));
        return render();
    }
    // The view has to be told here, because render() keeps the view of the same item and renews
    // only the right to edit.
    if (_view && _view->docId() == id)
        _view->takeDoc(update.doc());
    _open = update.doc();
    render();
}

void WorkDocs::dropContent()
{
    // Remembers how far this page was scrolled before its pane goes; makeReader() takes the value
    // up when the page is opened again. The test makes sure the pane is what is shown now.
    if (_pane && _content == _pane && _paneScroll)
        _readScroll[_panePage] = _paneScroll->verticalScrollBar()->value();
    // Cleared at once although the widgets live until the event loop deletes them, otherwise the
    // next render() could take a dying pane for the present one and refresh it. _view is left to
    // the callers.
    _pane = nullptr;
    _listPane = nullptr;
    _listView = nullptr;
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
}

// Brings the content in line with the state, trying the editor, a board's view, an open page and
// the list in that order. It can be called at any time and as often as needed: if the right widget
// is already there, it is kept or refreshed. Before a new one goes into the column, dropContent()
// removes the old one.
void WorkDocs::render()
{
    // The editor lives until editing ends: a rebuild would cut its autosave short.
    if (_editing && !_boards) {
        if (_editor)
            return;
        dropContent();
        // Set to null by hand, since dropContent() does not do it; a view left here would pass for
        // the open item's view in a later render.
        _view = nullptr;
        QWidget* editor = makeEditor();
        _content = editor;
        _column->addWidget(editor);
        editor->show();
        return;
    }
    // A board or presentation keeps its view while the same item stays open.
    if (_open && _boards) {
        if (_view && _view->docId() == _open->id()) {
            // The view stays; what the user may do with it follows the item,
            // the role, the powers and the grants as they are now.
            _view->setMayEdit(mayChange(*_open) && !_open->body().empty());
            return;
        }
        // The old content may be the one whose tap brought us here.
        dropContent();
        WorkDocViewInputs inputs;
        inputs.chatId = _in.chatId;
        inputs.doc = *_open;
        inputs.members = _in.members;
        // A board whose body is empty is opened read-only: without its contents there is nothing
        // an edit could build on. The same test is repeated above whenever the view is kept.
        inputs.mayEdit = mayChange(*_open) && !_open->body().empty();
        const std::uint64_t me = session().user() ? session().user()->id() : 0;
        inputs.mayGovern = mayGovernWorkItem(me, _open->created_by_id(), _in.powers);
        inputs.manager = _in.role == QLatin1String("author") || _in.role == QLatin1String("redactor") ||
                         hasPower(_in.powers, Power::editAll);
        inputs.active = _in.shown;
        const QPointer<WorkDocs> self(this);
        inputs.close = [self] {
            if (self)
                self->showList();
        };
        if (inputs.mayGovern) {
            const WorkDoc item = *_open;
            inputs.visibility = [self, item] {
                if (self)
                    runLogged(self->editVisibility(item), QStringLiteral("docs: who sees"));
            };
        }
        _view = makeWorkDocView(inputs, this);
        _content = _view;
        _column->addWidget(_view);
        _view->show();
        return;
    }
    // The open page keeps its pane: only the parts that changed are made again.
    if (_open && _pane && _content == _pane && _panePage == _open->id()) {
        refreshReader(*_open);
        return;
    }
    // So does the list, while only its rows changed.
    if (!_open && _listPane && _listView && _content == _listPane && listShape() == _listShape) {
        refreshList();
        return;
    }
    // The old content may be the one whose tap brought us here.
    dropContent();
    _view = nullptr;
    QWidget* content = _open ? makeReader(*_open) : makeList();
    _content = content;
    _column->addWidget(content);
    content->show();
}

QWidget* WorkDocs::makeList()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Covers both the first load and the fetching of a single item, so a tap on a row shows the
    // spinner in place of the list until the item opens.
    if (_loading || _reading) {
        column->addStretch();
        column->addWidget(new Spinner(32, content), 0, Qt::AlignCenter);
        column->addStretch();
        return content;
    }
    if (_failed) {
        auto* failed = new QLabel(appStrings().spaceLoadFailed(), content);
        followSkinText(failed, &KestuSkin::subtext);
        auto* retry = new TextButton(content);
        retry->setObjectName(QStringLiteral("docsRetry"));
        retry->setText(appStrings().commonRetry());
        retry->setOnTap([this] { runLogged(load(), QStringLiteral("docs: retry")); });
        column->addStretch();
        column->addWidget(failed, 0, Qt::AlignCenter);
        column->addWidget(retry, 0, Qt::AlignCenter);
        column->addStretch();
        return content;
    }
    if (_items.empty()) {
        auto* none = new QLabel(_boards ? appStrings().workspaceNoCanvases() : appStrings().workNoDocs(), content);
        none->setObjectName(QStringLiteral("docsEmpty"));
        QFont font = none->font();
        font.setPixelSize(textPx(13));
        none->setFont(font);
        followSkinText(none, &KestuSkin::subtext);
        column->addStretch();
        column->addWidget(none, 0, Qt::AlignCenter);
        column->addStretch();
        if (mayCreate())
            column->addWidget(makeCreateRow(content));
        return content;
    }
    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new DocsListView(
        scroll,
        [this](std::size_t index, QWidget* parent) {
            const DocTreeRow& row = _treeRows[index];
            const WorkDoc& item = _items[row.item];
            const bool shut = std::find(_collapsed.begin(), _collapsed.end(), item.id()) != _collapsed.end();
            // The time stays in _turn after the turn is over. That does no harm: a row made later
            // finds the 150 ms long past and starts at rest.
            const std::optional<std::int64_t> turnedAt =
                _turn && _turn->first == item.id() ? std::optional(_turn->second) : std::nullopt;
            // The handlers hold the id, not the item, because _items may be reordered or refilled
            // while the row is alive.
            auto* tile = new DocRow(
                item, row.depth, row.hasChildren, shut, [this, id = item.id()] { toggle(id); }, parent, turnedAt);
            tile->setObjectName(QStringLiteral("docRow-") + QString::number(item.id()));
            tile->setOnTap([this, id = item.id()] { runLogged(read(id), QStringLiteral("docs: open")); });
            return tile;
        },
        [this](std::uint64_t id) { return std::find(_collapsed.begin(), _collapsed.end(), id) != _collapsed.end(); });
    // Has to be filled before setRows(), which places rows at once and calls the maker above, and
    // that reads _treeRows by index.
    _treeRows = docTreeRows(_items, _collapsed);
    list->setRows(&_items, _treeRows);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    if (mayCreate())
        column->addWidget(makeCreateRow(content));
    // Only a pane with rows is remembered. The spinner, the failure and the empty text return
    // earlier with _listPane still null, so those are built again at each render.
    _listView = list;
    _listPane = content;
    _listShape = listShape();
    return content;
}

QString WorkDocs::listShape() const
{
    // What the list shows besides its rows; rows alone change in place.
    const int state = _loading || _reading ? 0 : _failed ? 1 : _items.empty() ? 2 : 3;
    // Whatever the pane shows beyond its rows has to go in here, or it would stay stale while only
    // the rows are refreshed. With rows present, the right to create, no import running and none
    // registered, the part after the separator reads 3100. The order of the states matches the
    // checks in makeList().
    return appStrings().localeName() + QChar(1) + QString::number(state) + QString::number(int(mayCreate())) +
           QString::number(int(_importing)) + QString::number(int(bool(workPresentationImport())));
}

void WorkDocs::refreshList()
{
    // The new rows go into _treeRows first, since the list's maker looks them up there by index as
    // soon as setRows() places them.
    _treeRows = docTreeRows(_items, _collapsed);
    static_cast<DocsListView*>(_listView.data())->setRows(&_items, _treeRows);
}

// Counts for the present list only: a rebuilt pane starts again at 0, and so does a tab that shows
// no list.
int WorkDocs::listRowsMade() const
{
    return _listView ? static_cast<const DocsListView*>(_listView.data())->made() : 0;
}

QWidget* WorkDocs::makeCreateRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("docsCreate"));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(12, 8, 12, 8);
    buttons->addStretch();
    const auto add = [&](const QString& label, Icon icon, const char* name, std::function<void()> onTap) {
        auto* button = new PanelButton(label, std::move(onTap), false, icon, row);
        button->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(button);
        return button;
    };
    if (_boards) {
        add(appStrings().docNewCanvas(), Icons::dashboard, "docsNewCanvas",
            [this] { runLogged(newBoardItem(QStringLiteral("canvas")), QStringLiteral("docs: new canvas")); });
        add(appStrings().docNewPresentation(), kDocsSlides, "docsNewPresentation", [this] {
            runLogged(newBoardItem(QStringLiteral("presentation")), QStringLiteral("docs: new presentation"));
        });
        // The button exists only once an import is registered and is greyed while one runs.
        // listShape() holds both facts, so a render after either changes rebuilds the row.
        if (workPresentationImport()) {
            PanelButton* import = add(appStrings().docImportPresentation(), kDocsFileOpen, "docsImport", [this] {
                runLogged(importPresentation(), QStringLiteral("docs: import presentation"));
            });
            import->setEnabled(!_importing);
        }
    } else {
        add(appStrings().docNewPage(), Icons::add, "docsNewPage", [this] { newPage(); });
        add(appStrings().docFromTemplate(), kDocsMosaic, "docsFromTemplate",
            [this] { runLogged(fromTemplate(), QStringLiteral("docs: template")); });
    }
    buttons->addStretch();
    return row;
}

QWidget* WorkDocs::makeEditor()
{
    DocEditorInputs inputs;
    inputs.chatId = _in.chatId;
    // With no open page this is empty and the editor starts a new one, for which the parent, title
    // and body from newPage() are passed along.
    inputs.page = _open;
    inputs.pages = _items;
    inputs.parentId = _newParent;
    inputs.initialTitle = _newTitle;
    inputs.initialBody = _newBody;
    const QPointer<WorkDocs> self(this);
    // Keeps the stored version without rendering, as the editor stays up. After the first save of
    // a new page _open also carries its id, so pushes about it are recognised.
    inputs.onSaved = [self](const WorkDoc& stored) {
        if (self)
            self->_open = stored;
    };
    inputs.onDeleted = [self] {
        if (!self)
            return;
        self->_open.reset();
        self->_editing = false;
        self->render();
    };
    // _open is left alone, so closing leads to the reader with the last saved version, or to the
    // list when a new page was never saved.
    inputs.onClose = [self] {
        if (!self)
            return;
        self->_editing = false;
        self->render();
    };
    _editor = new DocEditor(std::move(inputs), this);
    return _editor;
}

void WorkDocs::edit()
{
    if (!_open || _boards)
        return;
    // Drops a read still under way; its answer would replace _open underneath the editor.
    ++_readSequence;
    _reading = false;
    _editing = true;
    render();
}

void WorkDocs::newPage(std::uint64_t parent, QString title, QString body)
{
    if (_boards)
        return;
    ++_readSequence;
    _reading = false;
    // An empty _open is what tells makeEditor() that the page is new. The parent, title and body
    // have to be set before render(), which builds the editor from them.
    _open.reset();
    _newParent = parent;
    _newTitle = std::move(title);
    _newBody = std::move(body);
    _editing = true;
    render();
}

QCoro::Task<void> WorkDocs::fromTemplate(std::uint64_t parent)
{
    const QPointer<WorkDocs> self(this);
    auto picking = pickWorkRow(
        this, QStringLiteral("docTemplates"),
        [] { return WorkPickSheetText{.heading = appStrings().docTemplatesTitle()}; },
        [] {
            // The rows follow the order of docTemplates() without gaps, so the picked index can be
            // used there directly afterwards.
            std::vector<WorkPickRow> rows;
            for (const DocTemplate& entry : docTemplates()) {
                const auto [title, detail] = docTemplateWords(entry.id, docsRussian());
                rows.push_back({docTemplateIcon(entry.icon), title, detail, true});
            }
            return rows;
        });
    const std::optional<int> picked = co_await std::move(picking);
    if (!self || !picked || *picked < 0 || *picked >= docTemplates().size())
        co_return;
    const QString id = docTemplates().at(*picked).id;
    // The language is read again at this moment, so the page is written in the one in use when the
    // template was picked. The words exist in Russian and one other language, which serves for the
    // rest.
    newPage(parent, docTemplateWords(id, docsRussian()).first, docTemplateBody(id, docsRussian()));
}

QCoro::Task<void> WorkDocs::newBoardItem(QString kind)
{
    const bool presentation = kind == QLatin1String("presentation");
    const QString proposed = presentation ? appStrings().canvasPresentation() : appStrings().docKindCanvas();
    if (!window())
        co_return;
    const QPointer<WorkDocs> self(this);
    // Shared with the question's Save handler, which fills it. The coroutine's own hold keeps the
    // text readable after the window is gone.
    auto name = std::make_shared<QString>();
    QPointer<BoardNameQuestion> question = new BoardNameQuestion(window(), presentation, proposed, name);
    const int answered = co_await qCoro(question.data(), &WindowModal::answered);
    // Only Save answers 1; any other answer means nothing is created.
    if (!self || answered != 1)
        co_return;
    auto creating = createBoardItem(kind, *name);
    co_await std::move(creating);
}

QCoro::Task<void> WorkDocs::createBoardItem(QString kind, QString name)
{
    name = name.trimmed();
    // A name of blanks alone creates nothing and raises no message.
    if (name.isEmpty())
        co_return;
    WorkDocUpsertRequest request;
    request.set_chat_id(_in.chatId);
    request.set_title(name.toStdString());
    request.set_kind(kind.toStdString());
    // The body must not be empty: render() allows editing only with a body present, so a board
    // created without one would open read-only. An empty list of slides or items is enough.
    request.set_body(kind == QLatin1String("presentation") ? R"({"v":1,"slides":[]})" : R"({"v":1,"items":[]})");
    const QPointer<WorkDocs> self(this);
    try {
        auto writing = api::upsertWorkDoc(session().api(), std::move(request));
        const WorkDoc stored = co_await std::move(writing);
        if (self)
            self->openCreatedBoardItem(stored, kind);
    } catch (const ApiException&) {
        if (self)
            showAppToast(appStrings().workSaveFailed());
    }
}

QCoro::Task<void> WorkDocs::importPresentation()
{
    if (_importing || !workPresentationImport())
        co_return;
    // Set before the import starts and shown at once, so the button is greyed and a second import
    // cannot begin while the first one waits.
    _importing = true;
    render();
    const QPointer<WorkDocs> self(this);
    std::optional<WorkDoc> created;
    bool failed = false;
    try {
        auto importing = workPresentationImport()(this, _in.chatId);
        created = co_await std::move(importing);
    } catch (const std::exception& error) {
        dlog(QStringLiteral("docs: import failed: ") + QString::fromUtf8(error.what()));
        failed = true;
    }
    if (!self)
        co_return;
    _importing = false;
    // Without a failure and without an item there is no toast: the import has told the user
    // itself, or the user picked no file.
    if (failed)
        showAppToast(appStrings().docImportFailed());
    if (created)
        openCreatedBoardItem(*created, QStringLiteral("presentation"));
    else
        render();
}

void WorkDocs::openCreatedBoardItem(const WorkDoc& item, const QString& kind)
{
    // The server's answer is checked against the kind that was asked for. If it stored the item as
    // something else, the item is not opened and the user is told that the server needs an update.
    if (QString::fromStdString(item.kind()) != kind) {
        showAppToast(appStrings().docUpdateServerToOpen());
        return;
    }
    // Only the open item is set here; the list takes up new items through load() and the pushes
    // handled in apply().
    _open = item;
    render();
}

QString WorkDocs::readerHeaderKey(const WorkDoc& page) const
{
    const std::uint64_t me = session().user() ? session().user()->id() : 0;
    // Joins everything makeReaderHeader() shows or decides by, so equal keys mean the header can
    // stay. A new element there needs its value here, or it will not be renewed. The control
    // characters keep neighbouring fields apart: without them the titles "ab", "c" and "a", "bc"
    // would give the same key.
    QString key = appStrings().localeName() + QChar(1) + docTitle(page) + QChar(1) +
                  QString::number(int(mayGovernWorkItem(me, page.created_by_id(), _in.powers))) +
                  QString::number(int(mayChange(page)));
    for (const WorkDoc* ancestor : trail())
        key += QChar(1) + QString::number(ancestor->id()) + QChar(2) + docTitle(*ancestor);
    return key;
}

QString WorkDocs::readerStatusKey(const WorkDoc& page) const
{
    // The right to change belongs in the key because it decides whether the chip opens a menu,
    // even when the status itself is the same.
    return appStrings().localeName() + QChar(1) + QString::fromStdString(page.status()) + QChar(1) +
           QString::number(int(mayChange(page))) + QChar(1) +
           (page.has_updated_by() ? displayName(page.updated_by()) : QString());
}

QString WorkDocs::readerChildrenKey(const WorkDoc& page) const
{
    // Takes in what the sub-page rows draw, and the right to create, which brings the two buttons.
    // A push about a sub-page thus renews this part and leaves the text above it alone.
    QString key = appStrings().localeName() + QChar(1) + QString::number(int(mayCreate()));
    for (const WorkDoc* child : childrenOf(page.id()))
        key += QChar(1) + QString::number(child->id()) + QChar(2) + QString::fromStdString(child->title()) + QChar(2) +
               QString::fromStdString(child->status()) + QChar(2) + QString::number(child->updated_at()) + QChar(2) +
               QString::number(child->created_at()) + QChar(2) +
               (child->has_updated_by() ? displayName(child->updated_by()) : QString());
    return key;
}

void WorkDocs::tickOpen(const QString& body)
{
    // Starts from the item as it is open now and not as it was when the reader was built, so a
    // status changed in between is not written back to its old value.
    if (_open)
        runLogged(tick(*_open, body), QStringLiteral("docs: tick"));
}

QWidget* WorkDocs::makeReader(const WorkDoc& page)
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("docReaderPane"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _pane = content;
    _panePage = page.id();
    _paneColumn = column;
    _paneHeader = makeReaderHeader(page, content);
    // Each part's key is stored along with the part; refreshReader() compares against it to decide
    // what to make again.
    _paneHeaderKey = readerHeaderKey(page);
    column->addWidget(_paneHeader);

    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("docReaderScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    _paneScroll = scroll;
    auto* body = new QWidget(scroll);
    auto* blocks = new QVBoxLayout(body);
    blocks->setContentsMargins(16, 8, 16, 16);
    _paneBlocks = blocks;
    _paneStatus = makeReaderStatus(page, body);
    _paneStatusKey = readerStatusKey(page);
    blocks->addWidget(_paneStatus);
    DocReaderArgs args;
    args.text = QString::fromStdString(page.body());
    args.attachments.assign(page.attachments().begin(), page.attachments().end());
    // Marked as coming from a link, so read() puts the present page on the history and Back
    // returns to it.
    args.onOpenDoc = [this](std::int64_t id) {
        runLogged(read(std::uint64_t(id), false, true), QStringLiteral("docs: link"));
    };
    if (mayChange(page))
        args.onChanged = [this](const QString& next) { tickOpen(next); };
    _paneReader = new DocReader(std::move(args), body);
    _paneReader->setObjectName(QStringLiteral("docReader"));
    blocks->addWidget(_paneReader);
    _paneChildren = makeReaderChildren(page, body);
    _paneChildrenKey = readerChildrenKey(page);
    blocks->addWidget(_paneChildren);
    blocks->addStretch();
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    // A page read before comes back where it was left, once its body is laid out that far.
    if (const auto kept = _readScroll.find(page.id()); kept != _readScroll.end() && kept->second > 0) {
        QScrollBar* bar = scroll->verticalScrollBar();
        const int wanted = kept->second;
        // The bar's range starts too small for the old position and grows as the body is laid out.
        // With 900 wanted, a range of 400 puts the bar at 400 and a later range of 1200 puts it at
        // 900, which ends the connection. The shared pointer lets the handler reach its own
        // connection, which is known only after connect() returns.
        auto placed = std::make_shared<QMetaObject::Connection>();
        *placed = connect(bar, &QScrollBar::rangeChanged, bar, [bar, wanted, placed](int, int most) {
            bar->setValue(std::min(wanted, most));
            if (most >= wanted)
                QObject::disconnect(*placed);
        });
    }
    return content;
}

void WorkDocs::refreshReader(const WorkDoc& page)
{
    // Puts the new part into the same place of the layout and moves the member over to it. The old
    // part is hidden and deleted later, because the tap or menu choice that led here may have come
    // from inside it.
    const auto replace = [](QBoxLayout* layout, QWidget*& part, QWidget* fresh) {
        layout->replaceWidget(part, fresh);
        part->hide();
        part->deleteLater();
        part = fresh;
    };
    if (QString key = readerHeaderKey(page); key != _paneHeaderKey) {
        replace(_paneColumn, _paneHeader, makeReaderHeader(page, _pane));
        _paneHeaderKey = std::move(key);
    }
    if (QString key = readerStatusKey(page); key != _paneStatusKey) {
        replace(_paneBlocks, _paneStatus, makeReaderStatus(page, _paneStatus->parentWidget()));
        _paneStatusKey = std::move(key);
    }
    // The same text keeps what the reader parsed, its uncovered spoilers among it.
    const QString text = QString::fromStdString(page.body());
    if (_paneReader->text() != text)
        _paneReader->setText(text);
    std::vector<Attachment> files(page.attachments().begin(), page.attachments().end());
    // Two files count as equal if their serialized bytes are, so any changed field is noticed
    // without naming the fields. The reader is given new files only on a difference.
    const auto sameFiles = [](const std::vector<Attachment>& a, const std::vector<Attachment>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Attachment& x, const Attachment& y) { return x.SerializeAsString() == y.SerializeAsString(); });
    };
    if (!sameFiles(_paneReader->attachments(), files))
        _paneReader->setAttachments(std::move(files));
    // Set on every refresh: the right to change can come or go while the text stays the same.
    if (mayChange(page))
        _paneReader->setOnChanged([this](const QString& next) { tickOpen(next); });
    else
        _paneReader->setOnChanged({});
    if (QString key = readerChildrenKey(page); key != _paneChildrenKey) {
        replace(_paneBlocks, _paneChildren, makeReaderChildren(page, _paneChildren->parentWidget()));
        _paneChildrenKey = std::move(key);
    }
}

QWidget* WorkDocs::makeReaderHeader(const WorkDoc& page, QWidget* parent)
{
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("docReaderHeader"));
    auto* header = new QHBoxLayout(content);
    header->setContentsMargins(4, 4, 8, 4);
    auto* back = new IconButton(Icons::arrowBack, 40, content);
    back->setObjectName(QStringLiteral("docBack"));
    back->setOnTap([this] { goBack(); });
    header->addWidget(back, 0, Qt::AlignTop);
    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto* crumbs = new QHBoxLayout;
    crumbs->setSpacing(4);
    const auto crumb = [&](const QString& text, std::function<void()> onTap) {
        auto* button = new TextButton(content, 160);
        button->setText(text);
        button->setOnTap(std::move(onTap));
        crumbs->addWidget(button);
    };
    crumb(appStrings().docsRoot(), [this] { showList(); });
    // The ancestor pointers are used only while building; the tap handlers take ids, since _items
    // may change before a tap.
    for (const WorkDoc* ancestor : trail()) {
        auto* chevron = new QLabel(QStringLiteral("›"), content);
        followSkinText(chevron, &KestuSkin::subtext);
        crumbs->addWidget(chevron);
        crumb(docTitle(*ancestor), [this, id = ancestor->id()] { runLogged(read(id), QStringLiteral("docs: crumb")); });
    }
    crumbs->addStretch();
    middle->addLayout(crumbs);
    auto* title = new QLabel(content);
    title->setObjectName(QStringLiteral("docTitle"));
    // QLabel would otherwise guess the format, and a title such as <b>x</b> would be shown in bold
    // instead of as typed.
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(textPx(16));
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    // Cut to a fixed 480 px when the header is made, so it does not follow a later change of the
    // window's width.
    title->setText(QFontMetrics(font).elidedText(docTitle(page), Qt::ElideRight, 480));
    followSkinText(title, &KestuSkin::text);
    middle->addWidget(title);
    header->addLayout(middle, 1);
    const std::uint64_t me = session().user() ? session().user()->id() : 0;
    if (mayGovernWorkItem(me, page.created_by_id(), _in.powers)) {
        auto* who = new IconButton(Icons::visibility, 40, content);
        who->setObjectName(QStringLiteral("docWhoSees"));
        who->setToolTip(appStrings().workWhoSees());
        // Takes the item from _open at the time of the tap, so the sheet starts from the latest
        // rules. The id is compared in case another page has been opened since the header was
        // made.
        who->setOnTap([this, id = page.id()] {
            if (_open && _open->id() == id)
                runLogged(editVisibility(*_open), QStringLiteral("docs: who sees"));
        });
        header->addWidget(who, 0, Qt::AlignTop);
    }
    if (mayChange(page)) {
        auto* edit = new TextButton(content);
        edit->setObjectName(QStringLiteral("docEdit"));
        edit->setText(appStrings().docEdit());
        // `this->` is needed because the button's local name hides the method of the same name.
        edit->setOnTap([this] { this->edit(); });
        header->addWidget(edit, 0, Qt::AlignTop);
    }
    return content;
}

QWidget* WorkDocs::makeReaderStatus(const WorkDoc& page, QWidget* parent)
{
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("docReaderStatus"));
    auto* statusLine = new QHBoxLayout(content);
    statusLine->setContentsMargins(0, 0, 0, 0);
    const bool changeable = mayChange(page);
    auto* chip = new DocStatusChip(
        QString::fromStdString(page.status()),
        changeable ? std::function<void(const QString&)>([this, id = page.id()](const QString& status) {
            // The chip's menu can outlast the page it was opened on. The comparison keeps a late
            // choice from setting the status of another page.
            if (_open && _open->id() == id)
                runLogged(setStatus(*_open, status), QStringLiteral("docs: status"));
        })
                   : std::function<void(const QString&)>(),
        content);
    statusLine->addWidget(chip);
    if (page.has_updated_by()) {
        auto* by = new QLabel(appStrings().workUpdatedBy(displayName(page.updated_by())), content);
        QFont small = by->font();
        small.setPixelSize(textPx(12));
        by->setFont(small);
        followSkinText(by, &KestuSkin::subtext);
        statusLine->addWidget(by);
    }
    statusLine->addStretch();
    return content;
}

QWidget* WorkDocs::makeReaderChildren(const WorkDoc& page, QWidget* parent)
{
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("docReaderChildren"));
    auto* blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 0, 0);
    const auto children = childrenOf(page.id());
    // An empty widget and not null: refreshReader() needs something in this place to replace when
    // the first sub-page appears or the right to create is granted.
    if (children.empty() && !mayCreate())
        return content;
    blocks->addSpacing(24);
    auto* caption = new QLabel(appStrings().docSubpages(), content);
    QFont bold = caption->font();
    bold.setPixelSize(textPx(12));
    bold.setBold(true);
    bold.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    caption->setFont(bold);
    followSkinText(caption, &KestuSkin::subtext);
    blocks->addWidget(caption);
    for (const WorkDoc* child : children) {
        // The sub-pages are a flat list: depth 0 and no children mean no indent and no chevron, so
        // the empty toggle handler is never called.
        auto* tile = new DocRow(*child, 0, false, false, {}, content);
        tile->setObjectName(QStringLiteral("docSubpage-") + QString::number(child->id()));
        // An ordinary read, which clears the link history. Back from the sub-page then follows the
        // parents and returns to this page.
        tile->setOnTap([this, id = child->id()] { runLogged(read(id), QStringLiteral("docs: sub-page")); });
        blocks->addWidget(tile);
    }
    if (mayCreate()) {
        auto* buttons = new QHBoxLayout;
        auto* inside = new PanelButton(appStrings().docAddSubpage(), [this, id = page.id()] { newPage(id); }, false,
                                       Icons::add, content);
        inside->setObjectName(QStringLiteral("docAddSubpage"));
        auto* fromTemplate = new PanelButton(
            appStrings().docFromTemplate(),
            [this, id = page.id()] { runLogged(this->fromTemplate(id), QStringLiteral("docs: template inside")); },
            false, kDocsMosaic, content);
        fromTemplate->setObjectName(QStringLiteral("docSubpageFromTemplate"));
        buttons->addWidget(inside);
        buttons->addWidget(fromTemplate);
        buttons->addStretch();
        blocks->addLayout(buttons);
    }
    return content;
}

}  // namespace kestu
