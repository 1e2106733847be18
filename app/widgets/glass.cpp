/*
 * Draws floating panels over a blurred copy of what the window shows behind them, and decides when
 * that may happen. Each panel carries a BackdropEffect, which renders the area behind it, blurs
 * it, clips it to the rounded shape and then draws the panel itself with its child on top. The
 * effect and the paint events both ask glassOn at paint time, so a panel's backdrop and its own
 * fill change together. GlassState stays false until initGlass connects it to the settings and the
 * skin; its changed signal, like the accessibility one, only asks the panels to repaint.
 */
#include "app/widgets/glass.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QVBoxLayout>

#include "app/core/color_math.h"
#include "app/core/settings.h"
#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "platform/accessibility.h"

namespace kestu {

namespace {

// Set while a panel takes a picture of what lies behind it, so that the
// panel itself (and every other glass panel) stays out of the picture.
bool capturing = false;

// High contrast is no part of GlassState, so a change of it emits nothing there; followGlass
// listens to the accessibility object for that reason.
bool glassOn() { return glassCanBlur().canBlur() && !platform::accessibility().highContrast(); }

// Raises saturation by 1.6 (luminance weights 0.2126, 0.7152, 0.0722).
void saturate(QImage& image)
{
    // Each row sums to 1, so greys keep their value and only differences between channels grow. An
    // opaque (200, 100, 100) becomes (247, 87, 87): red is 294.48 - 42.91 - 4.33 = 247.24.
    static const double m[3][3] = {{1.4724, -0.4291, -0.0433}, {-0.1276, 1.1709, -0.0433}, {-0.1276, -0.4291, 1.5567}};
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 0)
                continue;
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            auto ch = [&](int row) {
                // Premultiplied: each channel stays within the alpha.
                return std::clamp(static_cast<int>(std::lround(m[row][0] * r + m[row][1] * g + m[row][2] * b)), 0, a);
            };
            line[x] = qRgba(ch(0), ch(1), ch(2), a);
        }
    }
}

// Draws a panel over a blurred picture of what the window shows behind it,
// clipped to the panel's rounded rectangle.
class BackdropEffect : public QGraphicsEffect {
public:
    BackdropEffect(QWidget* owner, double radius, double sigma, bool saturated)
        : QGraphicsEffect(owner)
        , _owner(owner)
        , _radius(radius)
        , _sigma(sigma)
        , _saturated(saturated)
    {
    }

protected:
    void draw(QPainter* painter) override
    {
        // Returning before drawSource leaves out the panel's child as well, since the effect
        // covers the whole widget. It also stops the render below from entering this method again
        // without end.
        if (capturing)
            return;
        if (!glassOn()) {
            drawSource(painter);
            return;
        }
        const QRect own = _owner->rect();
        const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // A blur draws on pixels about three sigmas away, so the picture reaches that far past the
        // panel: 54 at sigma 18. Without the margin the panel's edges would blend with emptiness
        // instead of the content beside them.
        const int pad = qCeil(_sigma * 3);
        QWidget* window = _owner->window();
        const QRect area = QRect(_owner->mapTo(window, QPoint(0, 0)), own.size())
                               .adjusted(-pad, -pad, pad, pad)
                               .intersected(window->rect());
        QImage behind(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        behind.setDevicePixelRatio(dpr);
        behind.fill(Qt::transparent);
        capturing = true;
        window->render(&behind, QPoint(), QRegion(area), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        capturing = false;
        behind.setDevicePixelRatio(1);
        // The picture has dpr pixels to each logical one, so sigma grows with it; otherwise the
        // blur would look weaker on dense screens. The ratio is put back afterwards so that
        // drawImage takes the picture at its logical size.
        blurImage(behind, _sigma * dpr);
        if (_saturated)
            saturate(behind);
        behind.setDevicePixelRatio(dpr);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(own), _radius, _radius);
        painter->setClipPath(clip);
        // The picture starts at the padded area's corner, not the panel's. With sigma 18, a panel
        // at (100, 50) has its area cut to start at (46, 0), so the picture lands at (-54, -50)
        // and the clip trims the margin.
        painter->drawImage(QPointF(_owner->mapFrom(window, area.topLeft())), behind);
        painter->restore();
        // The panel's children bring their own rounded decoration; drawing
        // them straight keeps children with effects of their own in place.
        drawSource(painter);
    }

private:
    QWidget* _owner;
    double _radius;
    double _sigma;
    bool _saturated;
};

// The layout makes the child a child widget of the panel, which then owns it. A null child leaves
// an empty layout.
void holdChild(QWidget* panel, QWidget* child, double padding)
{
    auto* layout = new QVBoxLayout(panel);
    const int p = qRound(padding);
    layout->setContentsMargins(p, p, p, p);
    if (child)
        layout->addWidget(child);
}

void followGlass(QWidget* panel)
{
    followSkin(panel);
    QObject::connect(&glassCanBlur(), &GlassState::changed, panel, qOverload<>(&QWidget::update));
    QObject::connect(&platform::accessibility(), &platform::Accessibility::changed, panel,
                     qOverload<>(&QWidget::update));
}

}  // namespace

GlassState& glassCanBlur()
{
    // Allocated once and not deleted, so panels torn down late in the program's exit still find
    // it.
    static GlassState* state = new GlassState;
    return *state;
}

void GlassState::recompute()
{
    const bool can = _supported && appSettings().value().glassEffect && !skinNotifier().value().matte;
    // Settings and skin report changes that may not touch glass; stopping here spares the panels a
    // repaint and a new blur.
    if (can == _canBlur)
        return;
    _canBlur = can;
    emit changed();
}

void initGlass()
{
    GlassState& state = glassCanBlur();
    if (skinNotifier().value().matte)
        return;
    state._supported = true;
    // Dropping the former connections first lets initGlass run again without recompute being
    // called twice for one change.
    QObject::disconnect(state._settings);
    QObject::disconnect(state._skin);
    state._settings =
        QObject::connect(&appSettings(), &SettingsController::changed, &state, [&state] { state.recompute(); });
    state._skin = QObject::connect(&skinNotifier(), &SkinNotifier::changed, &state, [&state] { state.recompute(); });
    state.recompute();
}

void resetGlass()
{
    GlassState& state = glassCanBlur();
    QObject::disconnect(state._settings);
    QObject::disconnect(state._skin);
    state._supported = false;
    // The flag is cleared by hand, so the signal is sent by hand too, and only when panels were
    // blurring.
    if (state._canBlur) {
        state._canBlur = false;
        emit state.changed();
    }
}

GlassBlur::GlassBlur(double radius, double sigma, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , _radius(radius)
    , _sigma(sigma)
{
    holdChild(this, child, 0);
    followGlass(this);
    setGraphicsEffect(new BackdropEffect(this, radius, sigma, true));
}

bool GlassBlur::blurs() const { return glassOn(); }

void GlassBlur::paintEvent(QPaintEvent*)
{
    if (blurs())
        return;  // the child brings its own decoration over the blur
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(skin.matte ? withOpacity(skin.main, 1) : withOpacity(skin.main, 0.92));
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

ClearGlass::ClearGlass(double radius, double padding, QWidget* child, QWidget* parent)
    : QWidget(parent)
    , _radius(radius)
{
    holdChild(this, child, padding);
    followGlass(this);
    setGraphicsEffect(new BackdropEffect(this, radius, 12, false));
}

bool ClearGlass::blurs() const { return glassOn(); }

QColor ClearGlass::fill() const { return withOpacity(Qt::black, blurs() ? 0.35 : 0.5); }

void ClearGlass::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(0x33FFFFFFu), 0.5));
    p.setBrush(fill());
    // The line of width 0.5 lies half on each side of its path, so an inset of 0.25 keeps it whole
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), _radius, _radius);
}

GlassBlur* glassIf(QWidget* child) { return new GlassBlur(23, 18, child); }

}  // namespace kestu
