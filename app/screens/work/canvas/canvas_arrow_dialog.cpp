/*
 * Lets the user edit a connector's two heads, line style and colour on a working copy, and reports
 * how the dialog ended. The coroutine editCanvasArrow opens the dialog, waits for its answer and
 * returns that answer with the edited look. Inside the dialog every control writes straight into
 * `_look`, and the content is rebuilt from `_look`, so a rebuild loses no choice made so far. The
 * caller applies the result; nothing here touches the model.
 */
#include "app/screens/work/canvas/canvas_arrow_dialog.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/work/canvas/canvas_style_sheet.h"
#include "app/theme/live_look.h"
#include "app/widgets/controls.h"
#include "app/widgets/themed_dropdown.h"

namespace kestu {

namespace {

// Tests only the start of the locale name, so "ru" and "ru_RU" both give the Russian text and
// every other locale gives the English one.
QString arrowText(const char* ru, const char* en)
{
    return appStrings().localeName().startsWith(QLatin1String("ru")) ? QString::fromUtf8(ru) : QString::fromUtf8(en);
}

}  // namespace

// Values are 0xAARRGGBB. The board's strokeConnectors compares with exactly 0xFFFFFFFF and then
// uses the skin's text colour, so the last entry has to keep that value to stay automatic.
const std::array<std::uint32_t, 6>& canvasArrowColours()
{
    static const std::array<std::uint32_t, 6> colours{0xFFFFE27A, 0xFFFFB3C7, 0xFFA8E6A1,
                                                      0xFF9ED0FF, 0xFFD3B8FF, 0xFFFFFFFF};
    return colours;
}

// Copies four look values and the lock flag, so the dialog does not depend on the connector's
// lifetime.
CanvasArrowDialog::CanvasArrowDialog(QWidget* window, const CanvasItem& connector)
    : WindowModal(window, Look{false, 380, 16}, cancelled)
    , _look{connector.startHead, connector.endHead, connector.lineStyle, connector.color}
    , _locked(connector.locked)
{
    setObjectName(QStringLiteral("canvasArrowDialog"));
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(20, 18, 20, 14);
    // The content has a widget of its own so that fill() can empty and rebuild it while the card's
    // layout and margins stay.
    _content = new QWidget(card());
    column->addWidget(_content);
    fill();
    onLanguageChange(this, [this] { fill(); });
    open();
}

// Built again whole on a language change and after each colour choice.
void CanvasArrowDialog::fill()
{
    // Never runs inside a handler of the widgets it replaces: taps reach it queued.
    qDeleteAll(_content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // Qt does not install a second layout on a widget that still has one, so the old one must go
    // before the new column is made.
    delete _content->layout();
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(modalHeading(appStrings().canvasArrow(), _content));
    const QList<DropdownItem> heads{{0, arrowText("Без стрелки", "None")},
                                    {1, arrowText("Стрелка", "Arrow")},
                                    {2, arrowText("Большая стрелка", "Large arrow")}};
    const QList<DropdownItem> lines{{0, arrowText("Сплошная", "Solid")},
                                    {1, arrowText("Штриховая", "Dashed")},
                                    {2, arrowText("Мелкий штрих", "Short dash")},
                                    {3, arrowText("Длинный штрих", "Long dash")}};
    // `value` points into `_look`, which lives as long as the dialog and its dropdowns. The
    // dropdown starts from `*value`, which is how earlier choices come back after a rebuild.
    const auto choice = [&](const char* name, const QString& caption, const QList<DropdownItem>& items, int* value) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(caption, _content);
        followSkinText(label, &KestuSkin::text);
        row->addWidget(label, 1);
        auto* drop = new ThemedDropdown(
            ThemedDropdown::Kind::button, items, [value](const QVariant& chosen) { *value = chosen.toInt(); },
            *value, {}, _content);
        drop->setObjectName(QString::fromLatin1(name));
        row->addWidget(drop);
        column->addLayout(row);
    };
    choice("start", arrowText("Начало", "Start"), heads, &_look.startHead);
    choice("end", arrowText("Конец", "End"), heads, &_look.endHead);
    choice("line", arrowText("Линия", "Line"), lines, &_look.lineStyle);
    auto* dots = new QHBoxLayout;
    dots->setSpacing(4);
    for (const std::uint32_t colour : canvasArrowColours()) {
        // A connector whose colour is not among the six gets no marked swatch, and Save hands that
        // colour back unchanged unless a swatch is tapped.
        auto* dot = new CanvasSwatch(colour, colour == _look.color, _content);
        dot->setObjectName(QStringLiteral("colour %1").arg(colour, 8, 16, QLatin1Char('0')));
        dot->setOnTap([this, colour] {
            _look.color = colour;
            // The colour is stored at once and only the rebuild waits, because fill() deletes the
            // very swatch whose handler is running here.
            QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
        });
        dots->addWidget(dot);
    }
    dots->addStretch(1);
    column->addLayout(dots);
    auto* buttons = new QHBoxLayout;
    // A locked connector can still have its look edited; only Delete is withheld.
    if (!_locked) {
        auto* remove = new TextButton(_content);
        remove->setObjectName(QStringLiteral("delete"));
        remove->setText(appStrings().commonDelete());
        remove->setOnTap([this] { answer(removed); });
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    auto* cancel = new TextButton(_content);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setText(appStrings().commonCancel());
    cancel->setOnTap([this] { answer(cancelled); });
    buttons->addWidget(cancel);
    auto* save = new TextButton(_content);
    save->setObjectName(QStringLiteral("save"));
    save->setText(appStrings().commonSave());
    save->setOnTap([this] { answer(saved); });
    buttons->addWidget(save);
    column->addLayout(buttons);
    column->activate();
    // On a rebuild the parent is already visible, and children created under a visible parent stay
    // hidden until they are shown.
    for (QWidget* child : _content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
}

QCoro::Task<CanvasArrowAnswer> editCanvasArrow(QWidget* context, CanvasItem connector)
{
    // Without a window the answer is the default one, cancelled, and no dialog is made.
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return CanvasArrowAnswer{};
    QPointer<CanvasArrowDialog> dialog = new CanvasArrowDialog(window, connector);
    CanvasArrowAnswer result;
    const CanvasArrowLook* look = &dialog->look();
    // The answer arrives before the dialog goes.
    QObject::connect(dialog, &WindowModal::answered, dialog, [&result, look](int value) {
        result.answer = CanvasArrowDialog::Answer(value);
        // The look is copied for every answer, a cancel too, so callers must check the answer
        // before using it.
        result.look = *look;
    });
    // Qt runs slots in the order they were connected, so the handler above has filled `result`
    // before this wait resumes.
    const int answer = co_await qCoro(dialog.data(), &WindowModal::answered);
    (void)answer;
    co_return result;
}

}  // namespace kestu
