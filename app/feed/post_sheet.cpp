/*
 * Draws a modal list of rows in a panel at the bottom of a window, on a child widget that covers
 * the whole window and dims what lies behind. Rows are painted and hit-tested from one shared
 * rectangle calculation, and avatars alone are real child widgets laid over the painting. A pick,
 * a press outside the panel, Escape or plain destruction ends in the same one-shot finish step,
 * which hands the closed callback a tag or nothing. The free functions wrap this for callers: one
 * takes a pick callback, one is a coroutine that waits for the outcome, and one finds the sheet
 * still showing in a window.
 */
#include "app/feed/post_sheet.h"

#include <algorithm>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/core/async.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/glossy_avatar.h"
#include "app/widgets/sheet_kit.h"

namespace kestu {

namespace {
constexpr Icon postSheetCheck{0xe5ca};
}  // namespace

// The window must not be null: it becomes the parent and gives the sheet its size. The sheet shows
// itself and takes the focus here, so that Escape reaches it without a click first.
PostSheet::PostSheet(QWidget* window, const QString& name, QString title, std::vector<PostSheetRow> rows,
                     std::function<void(std::optional<int>)> closed)
    : QWidget(window)
    , _title(std::move(title))
    , _rows(std::move(rows))
    , _closed(std::move(closed))
{
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would come only while a button is held, and rows would not
    // light up on hover.
    setMouseTracking(true);
    for (const auto& row : _rows) {
        QWidget* avatar = nullptr;
        if (row.avatar) {
            const QString avatarName = row.title.startsWith(QLatin1Char('@')) ? row.title.mid(1) : row.title;
            avatar = new GlossyAvatar(avatarName, 34, row.avatarId, false, {}, this);
            // Clicks and moves over an avatar must reach the sheet, which does the hit-testing for
            // the whole row.
            avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // Rows without an avatar push a null, so that an index into _avatars is also the index of
        // its row.
        _avatars.push_back(avatar);
    }
    setGeometry(window->rect());
    coverParent(this);
    resizeEvent(nullptr);
    show();
    raise();
    setFocus();
}

PostSheet::~PostSheet()
{
    // Covers a sheet destroyed without being closed, for instance along with its window: whoever
    // waits still gets an answer. After a pick or a dismissal this does nothing.
    finish(std::nullopt);
}

// The callback rewrites title and rows in place. Avatars are made only in the constructor, so it
// should keep the number and order of rows and which of them have an avatar.
void PostSheet::followLanguage(std::function<void(QString& title, std::vector<PostSheetRow>& rows)> reword)
{
    onLanguageChange(this, [this, reword = std::move(reword)] {
        reword(_title, _rows);
        resizeEvent(nullptr);
        update();
    });
}

QStringList PostSheet::titles() const
{
    QStringList titles;
    for (const auto& row : _rows)
        titles << row.title;
    return titles;
}

int PostSheet::titleHeight() const
{
    return _title.isEmpty() ? 12 : 52;
}

QRect PostSheet::panelRect() const
{
    const int w = std::min(width(), maxWidth);
    // The panel grows with its rows up to nine tenths of the sheet's height.
    const int h = std::min(int(height() * 0.9), titleHeight() + int(_rows.size()) * rowHeight + 20);
    return QRect((width() - w) / 2, height() - h, w, h);
}

QRectF PostSheet::rowRect(int index) const
{
    const QRect panel = panelRect();
    return QRectF(panel.left(), panel.top() + titleHeight() + index * rowHeight, panel.width(), rowHeight);
}

int PostSheet::rowAt(QPointF at) const
{
    for (int i = 0; i < int(_rows.size()); ++i)
        if (rowRect(i).contains(at))
            return i;
    return -1;
}

// Mirrors an item inside its row for right-to-left layouts. With a row from 100 to 500, an item
// from 120 to 144 moves to 100 + 500 - 144 = 456 and ends at 480, still 20 from its edge.
QRectF PostSheet::along(const QRectF& row, const QRectF& item) const
{
    if (!isRightToLeft())
        return item;
    return QRectF(row.left() + row.right() - item.right(), item.top(), item.width(), item.height());
}

void PostSheet::placeAvatars()
{
    for (std::size_t i = 0; i < _avatars.size(); ++i)
        if (QWidget* avatar = _avatars[i]) {
            const QRectF row = rowRect(int(i));
            avatar->setGeometry(along(row, QRectF(int(row.left()) + 18, int(row.center().y()) - 17, 34, 34))
                                    .toAlignedRect());
        }
}

void PostSheet::resizeEvent(QResizeEvent*)
{
    // Setting the geometry can bring another resize event; the comparison ends that after one
    // round. The event itself is never read, which lets other methods call this with null to lay
    // out again.
    if (parentWidget() && geometry() != parentWidget()->rect())
        setGeometry(parentWidget()->rect());
    placeAvatars();
}

void PostSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeAvatars();
        update();
    }
    QWidget::changeEvent(event);
}

void PostSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KestuSkin& skin = skinOf(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
    const QRectF panel(panelRect());
    QPainterPath path;
    // The path runs 24 past the bottom of the widget, so the lower corners, of radius 20, are cut
    // off and only the upper ones look round.
    path.addRoundedRect(panel.adjusted(0, 0, 0, 24), 20, 20);
    painter.fillPath(path, skin.surface);
    painter.setPen(QPen(skin.hairline, 1));
    painter.drawPath(path);
    QFont font = this->font();
    if (!_title.isEmpty()) {
        font.setPixelSize(textPx(17));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(skin.text);
        painter.drawText(QRectF(panel.left() + 20, panel.top() + 12, panel.width() - 40, 32),
                         Qt::AlignLeft | Qt::AlignVCenter, _title);
    }
    for (int i = 0; i < int(_rows.size()); ++i) {
        const PostSheetRow& row = _rows[std::size_t(i)];
        const QRectF box = rowRect(i);
        // A negative tag marks a row that cannot be picked, so it gets no highlight.
        if (i == _hover && row.tag >= 0) {
            QColor hover = skin.text;
            hover.setAlphaF(0.06);
            painter.fillRect(box, hover);
        }
        const QColor colour = row.danger ? skin.danger : skin.text;
        double left = box.left() + 20;
        if (!row.avatar && !row.icon.isNull()) {
            paintIcon(painter, row.icon, along(box, QRectF(left, box.center().y() - 12, 24, 24)), 24,
                      row.danger ? skin.danger : skin.subtext);
            left += 40;
        } else if (row.avatar) {
            // The avatar spans 18 to 52 from the row's edge, so the text, starting at 20 + 46 =
            // 66, clears it by 14.
            left += 46;
        }
        double right = box.right() - 20;
        if (row.checked) {
            paintIcon(painter, postSheetCheck, along(box, QRectF(right - 22, box.center().y() - 11, 22, 22)), 22,
                      skin.accent);
            // Takes the 22 of the check mark and a gap of 8 from the width the text is elided to.
            right -= 30;
        }
        font.setPixelSize(textPx(15));
        font.setBold(false);
        painter.setFont(font);
        painter.setPen(colour);
        if (row.subtitle.isEmpty()) {
            painter.drawText(along(box, QRectF(left, box.top(), right - left, box.height())),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(row.title, Qt::ElideRight, int(right - left)));
        } else {
            painter.drawText(along(box, QRectF(left, box.top() + 6, right - left, 22)), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(row.title, Qt::ElideRight, int(right - left)));
            font.setPixelSize(textPx(12));
            painter.setFont(font);
            painter.setPen(skin.subtext);
            painter.drawText(along(box, QRectF(left, box.top() + 27, right - left, 20)), Qt::AlignLeft | Qt::AlignVCenter,
                             painter.fontMetrics().elidedText(row.subtitle, Qt::ElideRight, int(right - left)));
        }
    }
}

void PostSheet::mousePressEvent(QMouseEvent* event)
{
    if (!panelRect().contains(event->position().toPoint()))
        dismiss();
}

void PostSheet::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = rowAt(event->position());
    if (index >= 0)
        choose(index);
}

void PostSheet::mouseMoveEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position());
    if (index != _hover) {
        _hover = index;
        setCursor(index >= 0 && _rows[std::size_t(index)].tag >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void PostSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return dismiss();
    QWidget::keyPressEvent(event);
}

void PostSheet::finish(std::optional<int> tag)
{
    if (_done)
        return;
    // Set before the callback runs, so that a callback which dismisses the sheet again is not
    // called twice.
    _done = true;
    if (_closed)
        _closed(tag);
}

void PostSheet::choose(int index)
{
    if (index < 0 || index >= int(_rows.size()))
        return;
    const int tag = _rows[std::size_t(index)].tag;
    if (tag < 0)
        return;
    // Hidden first, so that openPostSheetOf no longer finds this sheet while the callback runs and
    // may open another. The callback must not delete the sheet, as close() still follows and,
    // through WA_DeleteOnClose, disposes of it.
    hide();
    finish(tag);
    close();
}

void PostSheet::dismiss()
{
    hide();
    finish(std::nullopt);
    close();
}

// The sheet belongs to the window and deletes itself on closing, so the returned pointer should
// not be kept beyond that. A dismissal does not reach onPick. Without a context the result is
// null.
PostSheet* openPostSheet(QWidget* context, const QString& name, QString title, std::vector<PostSheetRow> rows,
                         std::function<void(int tag)> onPick)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    return new PostSheet(window, name, std::move(title), std::move(rows), [onPick](std::optional<int> tag) {
        if (tag && onPick)
            onPick(*tag);
    });
}

// Gives nothing both when the sheet is dismissed and when there is no window to show it in. Since
// the sheet's destructor also reports, the wait ends even if the window goes away first.
QCoro::Task<std::optional<int>> pickFromPostSheet(QWidget* context, QString name, QString title,
                                                  std::vector<PostSheetRow> rows)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    Completer<std::optional<int>> picked;
    new PostSheet(window, name, std::move(title), std::move(rows),
                  [picked](std::optional<int> tag) { picked.complete(tag); });
    auto waiting = picked.future();
    co_return co_await waiting;
}

QWidget* openPostSheetOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // Sheets are direct children of their window, so deeper widgets need no search; one that is
    // hidden but not yet deleted is passed over.
    for (auto* sheet : window->findChildren<PostSheet*>(QString(), Qt::FindDirectChildrenOnly))
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

}  // namespace kestu
