/*
 * Builds a scrolling page whose rows are discarded and made again from BuiltApps::docs() whenever
 * that store reports a change. A tap on a row passes a copy of its document to the edit callback;
 * the delete button asks first and then calls BuiltApps::remove. No handler edits the rows itself:
 * the store's change signal leads back to rebuildList. Callbacks that may outlive the page hold it
 * through a QPointer, and the coroutines take their arguments by value for the same reason.
 */
#include "app/apps/builder/my_apps_screen.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/apps/builder/app_templates_screen.h"
#include "app/apps/builder/built_apps.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/buttons.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/window_modal.h"
#include "app/widgets/window_question.h"

namespace kestu {

namespace {

// The create button's icon (dashboard_customize).
constexpr Icon kMyAppsCreateIcon{0xe99b};

constexpr int kMyAppRowInset = 14;
constexpr int kMyAppRowPadY = 10;
constexpr int kMyAppIcon = 24;
constexpr int kMyAppIconGap = 14;
constexpr int kMyAppDelete = 40;

QWidget* myAppsGap(int height)
{
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

}  // namespace

// --- a row ---

MyAppRow::MyAppRow(const AppDoc& doc, Callback onTap, Callback onDelete, QWidget* parent)
    : Pressable(parent)
    , _id(doc.id)
    , _name(doc.name)
    , _icon(doc.icon)
    , _pieces(int(doc.pieces.size()))
    , _delete(new IconButton(Icons::deleteOutline, kMyAppDelete, this))
{
    setObjectName(QStringLiteral("builtApp:") + _id);
    setAccessibleName(_name);
    setOnTap(std::move(onTap));
    _delete->setObjectName(QStringLiteral("delete"));
    _delete->setTint([](const KestuSkin& skin) { return skin.subtext; });
    // placeDelete repeats this 0.55 to align the glyph, so the two must change together.
    _delete->setGlyphShare(0.55);
    _delete->setOnTap(std::move(onDelete));
    onLanguageChange(_delete, [this] {
        _delete->setToolTip(appStrings().commonDelete());
        _delete->setAccessibleName(appStrings().commonDelete());
        // The count line is painted from a translated string rather than held in a label, so a new
        // language needs a repaint as well.
        update();
    });
    followSkin(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString MyAppRow::countText() const { return appStrings().builderPiecesCount(_pieces); }

QFont MyAppRow::nameFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(15));
    f.setWeight(QFont::Medium);
    return f;
}

QFont MyAppRow::countFont() const
{
    QFont f = font();
    f.setPixelSize(textPx(11));
    return f;
}

QSize MyAppRow::sizeHint() const
{
    // Two text lines with 2 px between them, but never lower than the button with 8 px above and
    // below: with line heights 18 and 13 the text needs 53 px, so the row is 56.
    const int text = QFontMetrics(nameFont()).height() + 2 + QFontMetrics(countFont()).height();
    return {360, std::max(kMyAppDelete + 2 * 8, text + 2 * kMyAppRowPadY)};
}

QSize MyAppRow::minimumSizeHint() const
{
    // Comes to 132 px, at which paintEvent still has 132 - 52 - 54 = 26 px for the text.
    return {2 * kMyAppRowInset + kMyAppIcon + kMyAppIconGap + kMyAppDelete + 40, sizeHint().height()};
}

void MyAppRow::resizeEvent(QResizeEvent* event)
{
    Pressable::resizeEvent(event);
    placeDelete();
}

void MyAppRow::changeEvent(QEvent* event)
{
    Pressable::changeEvent(event);
    // A change of direction need not change the size, so no resize event can be counted on to move
    // the button to the other side.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeDelete();
}

void MyAppRow::placeDelete()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The glyph's edge lines up with the row's inset.
    const int edge = kMyAppRowInset - (kMyAppDelete - int(kMyAppDelete * 0.55)) / 2;
    // The glyph is 22 px inside a 40 px button, so it has 9 px of air on each side and edge is 14
    // - 9 = 5. In a row 360 px wide the button starts at 315 and the glyph ends at 346, 14 px from
    // the side.
    const int x = rtl ? edge : width() - edge - kMyAppDelete;
    _delete->move(x, (height() - kMyAppDelete) / 2);
}

void MyAppRow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Turns a distance from the leading edge into a left coordinate. In a right-to-left row 360 px
    // wide, the icon at 14 with width 24 lands at 322.
    const auto lead = [&](int x, int w) { return rtl ? width() - x - w : x; };

    const QRectF iconBox(lead(kMyAppRowInset, kMyAppIcon), (height() - kMyAppIcon) / 2.0, kMyAppIcon, kMyAppIcon);
    paintIcon(p, appIconOf(_icon), iconBox, kMyAppIcon, skin.accent, layoutDirection());

    const int left = kMyAppRowInset + kMyAppIcon + kMyAppIconGap;
    // The floor of 20 keeps the width given to the elision positive in a very narrow row.
    // Otherwise the text stops 54 px before the trailing edge, 9 px short of the button.
    const int room = std::max(20, width() - left - kMyAppRowInset - kMyAppDelete);
    const QFontMetrics nm(nameFont());
    const QFontMetrics cm(countFont());
    int y = (height() - nm.height() - 2 - cm.height()) / 2;
    const int align = int(Qt::AlignLeading | Qt::AlignTop) | Qt::TextSingleLine;
    p.setFont(nameFont());
    p.setPen(skin.text);
    p.drawText(QRect(lead(left, room), y, room, nm.height()), align, nm.elidedText(_name, Qt::ElideRight, room));
    y += nm.height() + 2;
    p.setFont(countFont());
    p.setPen(skin.subtext);
    p.drawText(QRect(lead(left, room), y, room, cm.height()), align, cm.elidedText(countText(), Qt::ElideRight, room));
}

// --- the page ---

MyAppsScreen::MyAppsScreen(OpenInner openInner, EditBuiltApp edit, QWidget* parent)
    : QWidget(parent)
    , _openInner(std::move(openInner))
    , _edit(std::move(edit))
    , _scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("myApps"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(0);

    _intro = new QLabel(content);
    _intro->setObjectName(QStringLiteral("intro"));
    _intro->setTextFormat(Qt::PlainText);
    _intro->setWordWrap(true);
    QFont introFont = _intro->font();
    introFont.setPixelSize(textPx(12.5));
    _intro->setFont(introFont);
    followSkinText(_intro, &KestuSkin::subtext);
    column->addWidget(_intro);
    column->addWidget(myAppsGap(10));

    // Holds the list's place between the intro and the create button, so rebuildList can swap the
    // list without knowing its position in the column.
    _listSlot = new QVBoxLayout;
    _listSlot->setContentsMargins(0, 0, 0, 0);
    _listSlot->setSpacing(0);
    column->addLayout(_listSlot);

    _create = new PanelButton([] { return appStrings().builderCreate(); }, [this] { openTemplates(); }, true,
                              kMyAppsCreateIcon, content);
    _create->setObjectName(QStringLiteral("create"));
    column->addWidget(_create);
    column->addStretch(1);

    _scroll->setWidget(content);
    seeThroughScroll(_scroll);

    onLanguageChange(this, [this] { _intro->setText(appStrings().builderMyAppsSub()); });
    connect(&BuiltApps::docs(), &ChangeNotifier::changed, this, &MyAppsScreen::rebuildList);
    // The signal reports later changes only, so the rows for what the store already holds are
    // built here.
    rebuildList();
}

// Replaces the whole list widget rather than patching rows, so order, names and counts come
// straight from the store.
void MyAppsScreen::rebuildList()
{
    if (_list) {
        _listSlot->removeWidget(_list);
        _list->hide();
        // A row may be in the middle of its own tap.
        _list->deleteLater();
        _list = nullptr;
    }
    // These pointers lead to rows of the list just given up, and must not remain once it is
    // deleted.
    _rows.clear();
    const std::vector<AppDoc>& docs = BuiltApps::docs().value();
    // With no apps there is no panel and no gap, and _list stays null for the next rebuild.
    if (docs.empty())
        return;
    const QPointer<MyAppsScreen> self(this);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* panel = new SettingsPanel({}, list);
    panel->setObjectName(QStringLiteral("apps"));
    // Each callback captures its own AppDoc, because `docs` refers to the store's list and a
    // change replaces that list while a row may still be alive.
    for (const AppDoc& doc : docs) {
        auto* row = new MyAppRow(
            doc,
            [self, doc] {
                if (self)
                    self->_editApp(self, doc, false);
            },
            [self, doc] {
                if (self)
                    runLogged(self->_deleteApp(doc), QStringLiteral("builder: deleting an app"));
            });
        panel->addRow(row);
        _rows.append(row);
    }
    column->addWidget(panel);
    // The gap belongs to the list widget, so it disappears together with the rows.
    column->addWidget(myAppsGap(12));
    _listSlot->addWidget(list);
    _list = list;
}

void MyAppsScreen::openTemplates()
{
    // Checked before the templates page is made, since a page without a parent would have no one
    // to hand it to.
    if (!_openInner)
        return;
    const QPointer<MyAppsScreen> self(this);
    auto* templates = new AppTemplatesScreen([self](QWidget* from, AppDoc doc, bool isNew) {
        if (self)
            self->_editApp(from, doc, isNew);
    });
    _openInner([] { return appStrings().builderTemplates(); }, templates);
}

void MyAppsScreen::_editApp(QWidget* from, const AppDoc& doc, bool isNew)
{
    // The editor works on its own copy: the stored app changes only when it
    // is saved there.
    if (_edit)
        _edit(from, doc.copy(), isNew);
}

// `doc` is a value because the row that started the deletion can be destroyed while the question
// is open. Past the question no member is used, so the page may be gone by then.
QCoro::Task<void> MyAppsScreen::_deleteApp(AppDoc doc)
{
    auto asking = askDeleteBuiltApp(this, doc.name);
    if (!co_await asking)
        co_return;
    // Asked and answered: the app goes even when this page closed meanwhile.
    auto removing = BuiltApps::remove(doc.id);
    co_await removing;
}

// The name is taken by value: it has to last across the wait and is captured by the title, which
// is read again when needed.
QCoro::Task<bool> askDeleteBuiltApp(QWidget* context, QString name)
{
    QWidget* window = context ? context->window() : nullptr;
    // Without a window there is nowhere to ask, which counts as a refusal, so nothing is deleted.
    if (!window)
        co_return false;
    // Delete answers 1; Cancel, Escape or a tap beside 0.
    QPointer<WindowQuestion> question = new WindowQuestion(
        window, {false, 360, 16}, 0,
        {.title = [name] { return appStrings().builderDeleteAsk(name); },
         .action = [] { return appStrings().commonDelete(); },
         .actionName = QStringLiteral("delete"),
         .actionColor = &KestuSkin::danger});
    question->setObjectName(QStringLiteral("builderDeleteAsk"));
    const int answer = co_await qCoro(question.data(), &WindowModal::answered);
    co_return answer == 1;
}

}  // namespace kestu
