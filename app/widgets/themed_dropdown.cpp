/*
 * Draws the closed combo box by hand in the colours of the current skin and dresses its pop-up
 * list with a style sheet. The constructor fills the list, selects the starting value and passes
 * the user's choices on to the callback. restyle renews the list's look at the start, on every
 * skin change and before each opening, while paintEvent reads the skin afresh. textFont serves the
 * list, the measuring and the painting alike, so the text is measured in the font it is drawn in.
 */
#include "app/theme/text_scale.h"
#include "app/widgets/themed_dropdown.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QListView>

#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr Icon dropArrow{0xe5c5};

}  // namespace

ThemedDropdown::ThemedDropdown(Kind kind, const QList<DropdownItem>& items,
                               std::function<void(const QVariant&)> onChanged, const QVariant& value, Options options,
                               QWidget* parent)
    : QComboBox(parent)
    , _kind(kind)
    , _onChanged(std::move(onChanged))
    , _options(std::move(options))
{
    // Set before the first restyle, which puts its sheet and font on whatever view() is at that
    // time.
    setView(new QListView(this));
    for (const DropdownItem& item : items)
        addItem(item.label, item.value);
    // Adding to an empty combo box may select the first entry by itself. A value that is not among
    // the items gives -1 here, which clears that choice and lets the hint show.
    setCurrentIndex(findData(value));
    // Without a callback the control is disabled and painted faded. The member is tested because
    // the parameter has been moved from.
    setEnabled(bool(_onChanged));
    setSizePolicy(_options.isExpanded ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // activated comes only from the user's pick, also of the entry already chosen; setting the
    // index from code does not reach the callback.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (_onChanged)
            _onChanged(itemData(index));
    });
    followSkin(this);
    restyle();
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { restyle(); });
}

QVariant ThemedDropdown::value() const { return currentIndex() < 0 ? QVariant() : currentData(); }

QFont ThemedDropdown::textFont() const
{
    // The toolkit's medium title style.
    QFont f = font();
    f.setPixelSize(textPx(16));
    f.setWeight(QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.15);
    // A style of the caller's own counts for the button kind alone; a field keeps the medium title
    // font.
    if (_kind == Kind::button && _options.style)
        f = _options.style->resolve(f);
    return f;
}

void ThemedDropdown::restyle()
{
    // Each arg() fills the lowest numbers still open, so their order must follow %1 to %6. An
    // item's corners are 4 tighter than the list's, to sit inside its padding: radius 14 gives 10,
    // and radius 2 gives 0.
    const KestuSkin& skin = skinOf(this);
    // The list: surface colour, the skin's corners, the focus colour under
    // the item at hand.
    view()->setStyleSheet(QStringLiteral("QListView { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: %4px; padding: 4px; outline: 0; }"
                                         "QListView::item { padding: 8px 12px; border-radius: %5px; }"
                                         "QListView::item:hover, QListView::item:selected {"
                                         " background: %6; color: %2; }")
                              .arg(skin.surface.name(QColor::HexArgb), skin.text.name(QColor::HexArgb),
                                   skin.hairline.name(QColor::HexArgb))
                              .arg(qRound(skin.radius))
                              .arg(qRound(std::max(0.0, skin.radius - 4)))
                              .arg(skin.inset.name(QColor::HexArgb)));
    view()->setFont(textFont());
    // The width hint depends on the font, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void ThemedDropdown::showPopup()
{
    restyle();
    QComboBox::showPopup();
    if (QWidget* frame = view()->parentWidget()) {
        frame->setAttribute(Qt::WA_TranslucentBackground);
        frame->setWindowFlag(Qt::FramelessWindowHint);
    }
}

QSize ThemedDropdown::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    int widest = metrics.horizontalAdvance(placeholderText());
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // These are the spaces paintEvent takes: 16 on both sides of a field and 28 for the arrow. A
    // widest label of 100 makes a field 160 wide, which leaves 160 - 16 - 44 = 100 for the text.
    const int pad = _kind == Kind::field ? 32 : 8;
    return QSize(widest + pad + 28, _kind == Kind::field ? 56 : 48);
}

void ThemedDropdown::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Set before anything is drawn, so ground, text, arrow and underline fade together.
    if (!isEnabled())
        p.setOpacity(0.38);
    double left = 0;
    if (_kind == Kind::field) {
        p.setPen(Qt::NoPen);
        p.setBrush(skin.inset);
        p.drawRoundedRect(r, skin.radius, skin.radius);
        left = 16;
    }
    const bool chosen = currentIndex() >= 0;
    const QString shown = chosen ? currentText() : _options.hint;
    p.setFont(textFont());
    p.setPen(chosen ? skin.text : skin.subtext);
    const QRectF textRect = r.adjusted(left, 0, -(left + 28), 0);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(textFont()).elidedText(shown, Qt::ElideRight, int(textRect.width())));
    // In a field 160 wide the arrow's box runs from 118 to 142, just right of the text, which ends
    // at 116.
    paintIcon(p, dropArrow, QRectF(r.right() - left - 26, r.top(), 24, r.height()), 24, skin.subtext);
    if (_kind == Kind::button && !_options.noUnderline) {
        p.setPen(Qt::NoPen);
        p.setBrush(_options.underline.value_or(skin.hairline));
        p.drawRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1));
    }
}

ThemedDropdown* themedDropdown(const QList<DropdownItem>& items, std::function<void(const QVariant&)> onChanged,
                               const QVariant& value, ThemedDropdown::Options options)
{
    return new ThemedDropdown(ThemedDropdown::Kind::button, items, std::move(onChanged), value, std::move(options));
}

ThemedDropdown* themedDropdownField(const QString& hint, const QVariant& value, const QList<DropdownItem>& items,
                                    std::function<void(const QVariant&)> onChanged, bool isExpanded)
{
    // style and underline stay unset, as only the button kind reads them.
    ThemedDropdown::Options options;
    options.isExpanded = isExpanded;
    options.hint = hint;
    return new ThemedDropdown(ThemedDropdown::Kind::field, items, std::move(onChanged), value, std::move(options));
}

}  // namespace kestu
