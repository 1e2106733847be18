/*
 * Shows a modal card for choosing a colour and hands the result to a coroutine. pickColor() opens
 * the card and waits for its answer; the card holds the current colour as HSV and passes it to the
 * square, the strip and the sample. Drags on the square or the strip come back through set(),
 * which also rewrites the hex field, while typing comes back through onHex(), which leaves the
 * text alone. Saving stores the colour in a shared pointer before it answers, so the coroutine can
 * read it without the card. The free functions at the end convert between HSV, QColor and hex
 * text.
 */
#include "app/widgets/colour_picker.h"

#include <algorithm>
#include <memory>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/text/input_filter.h"
#include "app/theme/live_look.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The card sets this as its object name and openColourPickerOf() searches for it, so both must use
// the same constant.
const QString kColourPickerName = QStringLiteral("colourPicker");

double unitClamp(double v) { return std::clamp(v, 0.0, 1.0); }

// The saturation/value square: white to the pure hue across, darkening to
// black downwards. Presses and drags beyond its edges pin to them.
class ColourField : public QWidget {
public:
    std::function<void(double saturation, double value)> onChanged;

    explicit ColourField(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("colourField"));
        setFixedHeight(180);
        setCursor(Qt::CrossCursor);
    }

    // This hides QWidget::show(), so a call without arguments does not compile on this type. Alpha
    // is left out of the comparison because the square does not paint it.
    void show(const PickerHsv& hsv)
    {
        if (hsv.hue == _hsv.hue && hsv.saturation == _hsv.saturation && hsv.value == _hsv.value)
            return;
        _hsv = hsv;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        p.setClipPath(clip);
        QLinearGradient across(0, 0, width(), 0);
        across.setColorAt(0, Qt::white);
        across.setColorAt(1, QColor::fromHsvF(float(_hsv.hue / 360.0), 1.f, 1.f));
        p.fillRect(rect(), across);
        QLinearGradient down(0, 0, 0, height());
        down.setColorAt(0, QColor(0, 0, 0, 0));
        down.setColorAt(1, Qt::black);
        // Black laid over the hue with growing opacity is what lowers the value: halfway down it
        // covers 50 percent, which halves each channel, as a value of 0.5 does.
        p.fillRect(rect(), down);
        // Value grows upwards while y grows downwards. Saturation 0.25 and value 0.75 on a 300 by
        // 180 square put the marker at (75, 45).
        const QPointF at(_hsv.saturation * width(), (1 - _hsv.value) * height());
        p.setBrush(Qt::NoBrush);
        // A dark ring around a white one stays visible on light and dark colours alike. The two
        // meet without a gap: the white one reaches 9 + 1.25 = 10.25, where the dark one begins at
        // 11 - 0.75.
        p.setPen(QPen(QColor(0, 0, 0, 0x61), 1.5));
        p.drawEllipse(at, 11, 11);
        p.setPen(QPen(Qt::white, 2.5));
        p.drawEllipse(at, 9, 9);
    }

    void mousePressEvent(QMouseEvent* event) override { report(event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            report(event->position());
    }

private:
    void report(const QPointF& at)
    {
        // Qt keeps sending moves to the pressed widget after the pointer has left it, so positions
        // can lie outside. At a width of 300, x = -20 gives saturation 0 and x = 330 gives 1. The
        // size checks keep the division from meeting zero.
        if (onChanged && width() > 0 && height() > 0)
            onChanged(unitClamp(at.x() / width()), 1 - unitClamp(at.y() / height()));
    }

    // Values no real colour has, so the first show() is not taken for a repeat.
    PickerHsv _hsv{-1, -1, -1, 1};
};

// The hue strip: the six pure hues and red again, with a white bar at the
// chosen one.
class ColourHueStrip : public QWidget {
public:
    std::function<void(double hue)> onChanged;

    explicit ColourHueStrip(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("colourHue"));
        setFixedHeight(26);
        setCursor(Qt::PointingHandCursor);
    }

    void show(double hue)
    {
        if (hue == _hue)
            return;
        _hue = hue;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 13, 13);
        p.setClipPath(clip);
        QLinearGradient across(0, 0, width(), 0);
        // Seven stops a sixth apart: 0 is red, 2 is green, 4 is blue, and 6 goes back to hue 0 to
        // close the circle.
        for (int i = 0; i <= 6; ++i)
            across.setColorAt(i / 6.0, QColor::fromHsvF(float(i == 6 ? 0.0 : i / 6.0), 1.f, 1.f));
        p.fillRect(rect(), across);
        const double x = _hue / 360.0 * width();
        p.fillRect(QRectF(x - 2, 0, 4, height()), Qt::white);
    }

    void mousePressEvent(QMouseEvent* event) override { report(event->position().x()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            report(event->position().x());
    }

private:
    void report(double x)
    {
        // The right end reports 360, not 0. Both are red, but keeping 360 leaves the bar at the
        // right end instead of sending it across to the left.
        if (onChanged && width() > 0)
            onChanged(unitClamp(x / width()) * 360.0);
    }

    double _hue = -1;
};

// The chosen colour in a rounded square.
class ColourSample : public QWidget {
public:
    explicit ColourSample(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("colourSample"));
        setFixedSize(40, 40);
        followSkin(this);
    }

    void show(const QColor& color)
    {
        _color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(skinOf(this).hairline, 1));
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor _color;
};

class ColourPickerCard : public WindowModal {
public:
    ColourPickerCard(QWidget* window, const QColor& initial, std::shared_ptr<QColor> chosen)
        : WindowModal(window, Look{false, 340, 16}, 0)
        , _hsv(pickerHsvOf(initial))
        , _chosen(std::move(chosen))
    {
        setObjectName(kColourPickerName);
        QWidget* box = card();
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(0);

        _field = new ColourField(box);
        _field->onChanged = [this](double saturation, double value) {
            set({_hsv.hue, saturation, value, _hsv.alpha});
        };
        column->addWidget(_field);
        column->addSpacing(14);

        _strip = new ColourHueStrip(box);
        _strip->onChanged = [this](double hue) { set({hue, _hsv.saturation, _hsv.value, _hsv.alpha}); };
        column->addWidget(_strip);
        column->addSpacing(14);

        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        _sample = new ColourSample(box);
        row->addWidget(_sample);
        InsetField::Options hex;
        hex.hint = QStringLiteral("RRGGBB");
        hex.prefix = QStringLiteral("#");
        hex.autocorrect = false;
        // Seven characters leave room for a pasted code with its hash; pickerHexColor() takes the
        // hash out again.
        hex.inputFormatters = {allowOnly(QRegularExpression(QStringLiteral("[0-9a-fA-F#]*"))), limitLength(7)};
        hex.onChanged = [this](const QString& text) { onHex(text); };
        _hex = new InsetField(std::move(hex), box);
        _hex->setObjectName(QStringLiteral("colourHex"));
        row->addWidget(_hex, 1);
        column->addLayout(row);
        column->addSpacing(8);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(4);
        buttons->addStretch(1);
        auto* cancel = new LabelButton(appStrings().commonCancel(), 15, 400, QSize(64, 36), 12, box);
        cancel->setObjectName(QStringLiteral("colourCancel"));
        cancel->setOnTap([this] { answer(0); });
        auto* save = new LabelButton(appStrings().commonSave(), 15, 600, QSize(64, 36), 12, box);
        save->setObjectName(QStringLiteral("colourSave"));
        save->setOnTap([this] {
            *_chosen = pickerColorOf(_hsv);
            answer(1);
        });
        onLanguageChange(this, [cancel, save] {
            cancel->setLabel(appStrings().commonCancel());
            save->setLabel(appStrings().commonSave());
        });
        onSkinChange(this, [cancel, save] {
            const KestuSkin& skin = skinNotifier().value();
            cancel->setColor(skin.subtext);
            save->setColor(skin.accentText);
        });
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);

        showHsv();
        // The flag makes onHex() ignore a change that comes from setText() and not from the user.
        // The views are filled before open(), so the card appears with the initial colour in
        // place.
        _writing = true;
        _hex->setText(pickerHexOf(pickerColorOf(_hsv)));
        _writing = false;
        open();
    }

private:
    void set(const PickerHsv& hsv)
    {
        _hsv = hsv;
        showHsv();
        // The field always shows what the square and the strip chose.
        _writing = true;
        // Without the flag this text could be read back as typed input and overwrite the finer HSV
        // state. Dragging to the bottom writes 000000, which reads back as hue 0, so the strip
        // would jump to red; alpha would turn to 1 as well.
        _hex->setText(pickerHexOf(pickerColorOf(_hsv)));
        _writing = false;
    }

    void onHex(const QString& text)
    {
        if (_writing)
            return;
        const auto color = pickerHexColor(text);
        // A half-typed code such as 12AB changes nothing: the last complete colour stays in _hsv,
        // and that is what saving would store.
        if (!color)
            return;
        // Typed digits are kept as typed; a typed code is opaque.
        _hsv = pickerHsvOf(*color);
        showHsv();
    }

    void showHsv()
    {
        _field->show(_hsv);
        _strip->show(_hsv.hue);
        _sample->show(pickerColorOf(_hsv));
    }

    // Kept as HSV and not as a QColor because greys and black have no hue of their own in RGB;
    // here the chosen hue outlasts a drag through them.
    PickerHsv _hsv;
    // Outlives the card, which goes right after answering.
    std::shared_ptr<QColor> _chosen;
    ColourField* _field;
    ColourHueStrip* _strip;
    ColourSample* _sample;
    InsetField* _hex;
    bool _writing = false;
};

}  // namespace

PickerHsv pickerHsvOf(const QColor& color)
{
    const QColor hsv = color.toHsv();
    float h = 0, s = 0, v = 0, a = 1;
    hsv.getHsvF(&h, &s, &v, &a);
    // Qt reports a hue of -1 for colours without one, such as greys. They become 0, which keeps
    // the strip's bar in range.
    return {h < 0 ? 0.0 : double(h) * 360.0, double(s), double(v), double(a)};
}

QColor pickerColorOf(const PickerHsv& hsv)
{
    const double hue = std::clamp(hsv.hue, 0.0, 360.0);
    // 360 is red again; Qt takes hues below one turn.
    QColor color = QColor::fromHsvF(float(hue >= 360.0 ? 0.0 : hue / 360.0), float(unitClamp(hsv.saturation)),
                                    float(unitClamp(hsv.value)), float(unitClamp(hsv.alpha)));
    return color.toRgb();
}

QString pickerHexOf(const QColor& color)
{
    // The mask drops alpha, and the padding to six digits keeps leading zeros: pure blue gives
    // 0000FF.
    return QStringLiteral("%1").arg(color.rgba() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QColor> pickerHexColor(const QString& text)
{
    QString digits = text;
    digits.remove(u'#');
    digits = digits.trimmed();
    if (digits.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // fromRgba() reads alpha from the top byte, so it is set to FF here; otherwise the colour
    // would be fully transparent. The text #ff8000 becomes 0xFFFF8000.
    return QColor::fromRgba(0xFF000000u | value);
}

QCoro::Task<std::optional<QColor>> pickColor(QWidget* context, QColor initial)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        co_return std::nullopt;
    auto chosen = std::make_shared<QColor>();
    auto* card = new ColourPickerCard(window, initial, chosen);
    const int saved = co_await qCoro(card, &WindowModal::answered);
    // Only the save button answers 1. The pointer starts with an invalid colour, so a result needs
    // both that answer and a stored colour. After the wait the card is not touched, since it may
    // be gone.
    if (saved != 1 || !chosen->isValid())
        co_return std::nullopt;
    co_return *chosen;
}

QWidget* openColourPickerOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // Looks at the window's direct children only, and passes over a card that is no longer
    // visible.
    for (auto* child : window->findChildren<QWidget*>(kColourPickerName, Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

}  // namespace kestu
