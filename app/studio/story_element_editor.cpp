/*
 * Builds a full-cover editor in one of two modes, fixed at construction by the link flag: a link
 * field with a label, or a text field with font chips. Picks from the swatches, switch and chips
 * go through small setters that change a member and then call _refresh, which brings the widgets
 * back in line with the members. Swatches keep no chosen state of their own and ask the editor
 * each time they paint. Saving checks a link first, then writes the members and fields into the
 * shared StoryEdits and calls the close callback; closing calls the same callback without writing.
 */
#include "app/studio/story_element_editor.h"

#include <QtCore/QEvent>
#include <QtCore/QUrl>
#include <QtGui/QFont>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/widgets/settings_controls.h"

namespace kestu {

namespace {

constexpr int kStoryLinkLimit = 2048;
constexpr int kStoryLabelLimit = 80;
constexpr int kStoryTextLimit = 120;
// The null entry is the default face; it is stored as no font at all rather than as a family name.
const char* const kStoryFontChoices[] = {nullptr, "MarckScript", "monospace"};

// One round colour of a palette row.
class StorySwatch : public QAbstractButton {
public:
    // The chosen callback is asked during painting, so it must stay callable for as long as the
    // swatch lives.
    StorySwatch(std::uint32_t colour, std::function<bool()> chosen, QWidget* parent)
        : QAbstractButton(parent)
        , _colour(colour)
        , _chosen(std::move(chosen))
    {
        setFixedSize(34, 40);
        setCursor(Qt::PointingHandCursor);
        // The name carries the colour as eight lower-case hex digits, alpha first: 0xFFFFDA7C
        // gives "storySwatchffffda7c".
        setObjectName(QStringLiteral("storySwatch%1").arg(colour, 8, 16, QLatin1Char('0')));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 20-unit dot is centred in the larger 34 by 40 click area, so it starts at (7, 10).
        const QRectF dot(QPointF((width() - 20) / 2.0, (height() - 20) / 2.0), QSizeF(20, 20));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(_colour));
        painter.drawEllipse(dot);
        // The border lies inside the swatch.
        QPen border(_chosen() ? QColor(0x00, 0xE5, 0xFF) : QColor(255, 255, 255, 97), 2);
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }

private:
    std::uint32_t _colour;
    std::function<bool()> _chosen;
};

QLabel* storyEditorTitle(QWidget* parent)
{
    auto* title = new QLabel(parent);
    title->setStyleSheet(QStringLiteral("color: white; font-weight: 600;"));
    return title;
}

}  // namespace

// The static initialiser runs once per process, so each editor can call this without registering
// the substitution again.
void ensureStoryFonts()
{
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("MarckScript"), QStringLiteral("Dancing Script"));
        return true;
    }();
    (void)done;
}

std::optional<QString> storyLinkChecked(const QString& typed)
{
    QString text = typed.trimmed();
    // This is the prefix the editor puts in an empty field, so saving that field untouched counts
    // as no link.
    if (text == QLatin1String("https://"))
        text.clear();
    if (text.isEmpty())
        return QString();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    // Measured after the prefix is added, so the limit holds for the string that is stored, not
    // for the one typed.
    if (text.size() > kStoryLinkLimit)
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    // Returns the text as typed apart from trimming and the added scheme, not a form rewritten by
    // QUrl.
    return text;
}

// Edits is kept as a plain pointer and written by save(), so it must outlive the editor. The
// working values are copied here; the font is left unset in link mode, which has no font chips.
// Widgets of the other mode stay null, and the other methods use that to tell which ones exist.
StoryElementEditor::StoryElementEditor(StoryEdits* edits, bool link, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , _edits(edits)
    , _link(link)
    , _onClose(std::move(onClose))
    , _foreground(link ? edits->linkForeground : edits->textColor)
    , _secondary(link ? edits->linkBackground : edits->outlineColor)
    , _outlined(link ? edits->linkOutlined : edits->outlined)
    , _font(link ? std::nullopt : edits->font)
{
    ensureStoryFonts();
    setObjectName(link ? QStringLiteral("storyLinkEditor") : QStringLiteral("storyTextEditor"));
    setAttribute(Qt::WA_StyledBackground, false);
    if (parent)
        setGeometry(parent->rect());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    _closeButton = new QPushButton(QStringLiteral("✕"), this);
    _closeButton->setObjectName(QStringLiteral("storyEditorClose"));
    _closeButton->setFlat(true);
    _closeButton->setStyleSheet(QStringLiteral("color: white; font-size: 20px; border: none;"));
    connect(_closeButton, &QPushButton::clicked, this, [this] { close(); });
    _saveButton = new QPushButton(this);
    _saveButton->setObjectName(QStringLiteral("storyEditorSave"));
    _saveButton->setFlat(true);
    _saveButton->setStyleSheet(QStringLiteral("color: white; font-weight: 600; border: none;"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { save(); });
    bar->addWidget(_closeButton);
    bar->addStretch(1);
    bar->addWidget(_saveButton);
    column->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* body = new QWidget(scroll);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(20, 8, 20, 16);
    rows->setSpacing(6);
    if (_link) {
        _linkField = new QLineEdit(body);
        _linkField->setObjectName(QStringLiteral("storyLinkField"));
        _linkField->setMaxLength(kStoryLinkLimit);
        _linkField->setPlaceholderText(QStringLiteral("https://"));
        // Set before textChanged is connected: the handler calls _refresh, which uses the error
        // label and rows that are only created further down.
        _linkField->setText(edits->link.isEmpty() ? QStringLiteral("https://") : edits->link);
        _linkField->setFrame(false);
        _linkField->setStyleSheet(QStringLiteral("background: transparent; color: white; font-size: 18px;"));
        // The field has the focus in link mode, so Escape reaches it before the editor; the filter
        // catches it there.
        _linkField->installEventFilter(this);
        // The first edit after a refused save takes the error away; the link is not checked again
        // until the next save.
        connect(_linkField, &QLineEdit::textChanged, this, [this] {
            _invalid = false;
            _refresh();
        });
        connect(_linkField, &QLineEdit::returnPressed, this, [this] { save(); });
        rows->addWidget(_linkField);
    } else {
        _textField = new QPlainTextEdit(body);
        _textField->setObjectName(QStringLiteral("storyTextField"));
        _textField->setPlainText(edits->text);
        _textField->setFrameShape(QFrame::NoFrame);
        _textField->setFixedHeight(3 * 34);
        // Cutting the text sets it again, which fires this handler a second time from inside
        // itself. That inner call sees exactly 120 units, not more, so it goes no deeper. A paste
        // that brings the text to 130 keeps the first 120.
        connect(_textField, &QPlainTextEdit::textChanged, this, [this] {
            const QString text = _textField->toPlainText();
            if (text.size() > kStoryTextLimit) {
                QTextCursor cursor = _textField->textCursor();
                _textField->setPlainText(text.left(kStoryTextLimit));
                // setPlainText puts the cursor back at the start, so it is moved to the end to let
                // typing go on there.
                cursor.movePosition(QTextCursor::End);
                _textField->setTextCursor(cursor);
            }
            _refresh();
        });
        rows->addWidget(_textField);
    }
    _error = new QLabel(body);
    _error->setObjectName(QStringLiteral("storyLinkError"));
    _error->setStyleSheet(QStringLiteral("color: #FF8A80;"));
    rows->addWidget(_error);
    if (_link) {
        _labelTitle = storyEditorTitle(body);
        rows->addWidget(_labelTitle);
        _labelField = new QLineEdit(body);
        _labelField->setObjectName(QStringLiteral("storyLinkLabel"));
        _labelField->setMaxLength(kStoryLabelLimit);
        _labelField->setText(edits->linkLabel);
        _labelField->setStyleSheet(QStringLiteral("background: rgba(255,255,255,30); color: white;"));
        rows->addWidget(_labelField);
    }
    rows->addSpacing(8);

    // Builds one titled colour row. The title pointer is passed by reference so that the member is
    // filled for _retranslate. The outer lambda captures locals by reference and is used only
    // within the constructor; the inner ones outlive it, so they copy the colour and the flag.
    const auto paletteRow = [&](QLabel*& title, bool secondary) {
        auto* block = new QWidget(body);
        auto* stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        title = storyEditorTitle(block);
        stack->addWidget(title);
        auto* swatches = new QWidget(block);
        auto* line = new QHBoxLayout(swatches);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(3);
        for (const std::uint32_t colour : kStoryPalette) {
            auto* swatch = new StorySwatch(
                colour, [this, colour, secondary] { return (secondary ? _secondary : _foreground) == colour; },
                swatches);
            connect(swatch, &QAbstractButton::clicked, this, [this, colour, secondary] {
                secondary ? pickSecondary(colour) : pickForeground(colour);
            });
            line->addWidget(swatch);
        }
        line->addStretch(1);
        stack->addWidget(swatches);
        rows->addWidget(block);
        return block;
    };
    _foregroundRow = paletteRow(_foregroundTitle, false);
    _secondaryBlock = paletteRow(_secondaryTitle, true);
    _secondaryRow = _secondaryBlock;
    // The title is the editor's own: the editor keeps its dark look on every skin.
    auto* outlineLine = new QHBoxLayout;
    _outlineTitle = storyEditorTitle(body);
    outlineLine->addWidget(_outlineTitle, 1);
    _outline = new SwitchRow(QString(), QString(), _outlined, [this](bool on) { setOutlined(on); }, body);
    _outline->setObjectName(QStringLiteral("storyOutlineSwitch"));
    outlineLine->addWidget(_outline);
    rows->addLayout(outlineLine);
    if (!_link) {
        _fonts = new QWidget(body);
        auto* chips = new QHBoxLayout(_fonts);
        chips->setContentsMargins(0, 0, 0, 0);
        for (const char* family : kStoryFontChoices) {
            auto* chip = new QPushButton(QStringLiteral("Aa"), _fonts);
            chip->setCheckable(true);
            chip->setStyleSheet(QStringLiteral(
                "QPushButton { color: white; background: rgba(255,255,255,20); border: 1px solid rgba(255,255,255,97);"
                " border-radius: 10px; padding: 4px 14px; }"
                "QPushButton:checked { border: 2px solid #00E5FF; }"));
            chip->setObjectName(family ? QStringLiteral("storyFont_") + QString::fromLatin1(family)
                                       : QStringLiteral("storyFont_default"));
            QFont face = chip->font();
            if (family)
                face.setFamily(QString::fromLatin1(family));
            face.setPixelSize(18);
            chip->setFont(face);
            // Held by value in the click handler, since the loop variable is gone by the time a
            // chip is clicked.
            const std::optional<QString> value =
                family ? std::optional<QString>(QString::fromLatin1(family)) : std::nullopt;
            connect(chip, &QPushButton::clicked, this, [this, value] { pickFont(value); });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        rows->addWidget(_fonts);
    }
    rows->addStretch(1);
    // Handed over once its layout is in place, as QScrollArea requires; the scroll area then owns
    // the body and its rows.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // Registered after the widgets are built, because _retranslate writes to the buttons, titles
    // and error label without null checks.
    onLanguageChange(this, [this] { _retranslate(); });
    // Gives the first view its state: error hidden, outline colours shown or not, and the stored
    // font and colours applied.
    _refresh();
    if (_linkField)
        _linkField->setFocus();
    else
        _textField->setFocus();
}

// The raw content, untrimmed; only save() trims it.
QString StoryElementEditor::value() const
{
    return _linkField ? _linkField->text() : _textField->toPlainText();
}

// The editor's backdrop is dark, so opaque black text gets a stronger white behind it, 153 of 255
// or 60%, and other colours about 12%. The link field has no background of its own.
QColor StoryElementEditor::fieldBackground() const
{
    if (_link)
        return Qt::transparent;
    return _foreground == 0xFF000000 ? QColor(255, 255, 255, 153) : QColor(255, 255, 255, 31);
}

void StoryElementEditor::pickForeground(std::uint32_t colour)
{
    _foreground = colour;
    _refresh();
}

void StoryElementEditor::pickSecondary(std::uint32_t colour)
{
    _secondary = colour;
    _refresh();
}

// Also called by the switch itself; setValue keeps the switch in step when the call comes from
// elsewhere.
void StoryElementEditor::setOutlined(bool on)
{
    _outlined = on;
    _outline->setValue(on);
    _refresh();
}

void StoryElementEditor::pickFont(std::optional<QString> family)
{
    _font = std::move(family);
    _refresh();
}

// A refused link returns before anything is written, so the story's edits keep all their old
// values and the editor stays open with the error shown.
void StoryElementEditor::save()
{
    if (_link) {
        const std::optional<QString> checked = storyLinkChecked(_linkField->text());
        if (!checked) {
            _invalid = true;
            _refresh();
            return;
        }
        _edits->link = *checked;
        _edits->linkLabel = _labelField->text().trimmed();
        _edits->linkForeground = _foreground;
        _edits->linkBackground = _secondary;
        _edits->linkOutlined = _outlined;
    } else {
        // Blank text is allowed and is saved as an empty string.
        _edits->text = _textField->toPlainText().trimmed();
        _edits->textColor = _foreground;
        // Stored even when the outline is off, so turning it on again later brings the same colour
        // back.
        _edits->outlineColor = _secondary;
        _edits->outlined = _outlined;
        _edits->font = _font;
    }
    // Comes last, so the owner finds the new values already in the edits, and no member is used
    // after a callback that may dispose of the editor. The callback is not told whether it follows
    // a save or a cancel.
    if (_onClose)
        _onClose();
}

// Hides QWidget::close, which is not virtual: a call through a QWidget pointer runs Qt's version
// and skips the callback. This one does not hide the widget; that is left to the callback.
void StoryElementEditor::close()
{
    if (_onClose)
        _onClose();
}

// Sets the texts that depend on the language. The second colour row and the switch serve both
// modes, so their wording follows the mode.
void StoryElementEditor::_retranslate()
{
    const AppLocalizations& t = AppLocalizations::of(this);
    _closeButton->setToolTip(t.commonCancel());
    _saveButton->setText(t.commonSave());
    if (_textField)
        _textField->setPlaceholderText(t.storyCaptionHint());
    if (_labelTitle)
        _labelTitle->setText(t.storyLinkLabel());
    _foregroundTitle->setText(t.storyTextColor());
    _secondaryTitle->setText(_link ? t.storyFillColor() : t.storyOutlineColor());
    _outlineTitle->setText(_link ? t.storyLinkOutline() : t.storyTextOutline());
    _error->setText(_invalid ? t.storyInvalidLink() : QString());
}

// Brings the widgets in line with the members and may be called at any time after construction. It
// writes no working value, so a new setter only has to change its member and call this.
void StoryElementEditor::_refresh()
{
    _error->setVisible(_invalid);
    _error->setText(_invalid ? AppLocalizations::of(this).storyInvalidLink() : QString());
    // A link's second colour is its fill and is always offered; for text it is the outline colour,
    // of no use while the outline is off.
    _secondaryBlock->setVisible(_link || _outlined);
    if (_textField) {
        QFont face = _textField->font();
        if (_font)
            face.setFamily(*_font);
        else
            face.setFamily(font().family());
        face.setPixelSize(24);
        _textField->setFont(face);
        const QColor back = fieldBackground();
        // For opaque black text this gives "background: rgba(255,255,255,153); color: #ff000000;".
        _textField->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); color: %5;")
                                      .arg(back.red())
                                      .arg(back.green())
                                      .arg(back.blue())
                                      .arg(back.alpha())
                                      .arg(QColor::fromRgba(_foreground).name(QColor::HexArgb)));
    }
    if (_fonts) {
        for (auto* chip : _fonts->findChildren<QPushButton*>()) {
            const QString name = chip->objectName().mid(int(qstrlen("storyFont_")));
            // A click toggles a checkable chip by itself, so clicking the chosen one would clear
            // it; setting every chip from _font undoes that. A font that none of the chips offers
            // leaves them all unchecked.
            chip->setChecked(_font ? name == *_font : name == QLatin1String("default"));
        }
    }
    update();
    // A pick changes two swatches, the old and the new, and the old one got no event, so all are
    // asked to repaint.
    for (auto* swatch : findChildren<QAbstractButton*>())
        swatch->update();
}

// The alpha 0xDD is 221 of 255, about 87%, so the studio stays faintly visible behind the editor.
void StoryElementEditor::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(0xDD000000));
}

void StoryElementEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool StoryElementEditor::eventFilter(QObject* watched, QEvent* event)
{
    // In text mode _linkField is null and matches no watched object. Returning true keeps the key
    // press from going on to the field.
    if (watched == _linkField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}


}  // namespace kestu
