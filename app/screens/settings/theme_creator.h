// The theme creator: a full-window page over the program with a name field,
// a live sample chat and a panel of five tabs. Every edit is worn by the
// whole program at once; only a stored save keeps it, every other way out
// puts back the theme worn before.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/async.h"
#include "app/core/clock.h"
#include "app/theme/theme_definition.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVariantAnimation;

namespace kestu {

class TexturedBackground;
class ThemeCreatorPanel;
class ThemePreviewChat;

// Opens the creator over `context`'s window: on a copy of the worn theme, on
// `editing` (an own theme) or on a copy of `startFrom`. Ends once the page
// has gone.
QCoro::Task<void> showThemeCreator(QWidget* context, std::optional<ThemeSpec> editing = std::nullopt,
                                   std::optional<ThemeSpec> startFrom = std::nullopt);

// The open creator of `window`, or null.
class ThemeCreator;
ThemeCreator* openThemeCreatorOf(QWidget* window);

// "My theme", else "My theme N" for the lowest N from 2 no theme bears.
QString _freshName(const QList<ThemeSpec>& themes);
// Whether `name` is a built-in theme's: an own theme so named would hide.
bool isBuiltInThemeName(const QString& name);

// Readable: no backdrop, or a contrast of at least 4.5 between the text and
// the mean luminance of the backdrop colours.
bool _readable(const ThemeSpec& spec);
// The main colour fitted to backdrop colours: light (lightness 0.93) or dark
// (0.11), with the saturation of their mean colour lowered.
Argb mainForBackdrop(const QList<Argb>& colors);
// The backdrop is exactly `palette`, colour by colour.
bool _sameColors(const std::optional<QList<Argb>>& backdrop, const QList<Argb>& palette);
// The fourteen backdrop palettes, six light then eight dark.
const QList<QList<Argb>>& backdropPalettes();

class ThemeCreator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEnterMs = 320;
    static constexpr int kLeaveMs = 220;
    static constexpr int kWideFrom = 760;
    static constexpr int kPanelWidth = 440;

    ThemeCreator(QWidget* window, std::optional<ThemeSpec> editing, std::optional<ThemeSpec> startFrom);
    ~ThemeCreator() override;

    const ThemeSpec& spec() const { return _spec; }
    const ThemeSpec& before() const { return _before; }
    int tab() const { return _tab; }
    void setTab(int tab);
    int replays() const { return _replays; }
    bool saving() const { return _saving; }
    bool sideBySide() const { return width() >= kWideFrom; }
    QLineEdit* nameField() const { return _name; }
    QString nameError() const;
    ThemePreviewChat* previewChat() const { return _preview; }
    ThemeCreatorPanel* panel() const { return _panel; }
    // Completes when the page has gone.
    Future<bool> gone() const { return _gone.future(); }

    // Wears `spec` and shows it on the page.
    void _edit(ThemeSpec spec);
    // The same for the ornament and entrance choices, which the sample chat
    // plays again.
    void _editFx(ThemeSpec spec);
    // Only the page takes `spec` (a size slider being dragged).
    void previewOnly(ThemeSpec spec);
    // A slider's move: worn at most once a frame, the panel left as it is.
    void slide(ThemeSpec spec);
    static constexpr int kFrameMs = 16;
    QCoro::Task<void> _save();
    // Leaves the page: a stored save keeps the theme, anything else puts the
    // one worn before back.
    void leave(bool saved);

Q_SIGNALS:
    void closed(bool saved);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Whether Escape from this widget is the page's: on the page or under it.
    bool coversKeysOf(QWidget* target) const;

private:
    void firstFrame();
    void place();
    void showNameError(const QString& text);
    void restoreBefore();

    ThemeSpec _before;
    ThemeSpec _spec;
    int _tab = 0;
    bool _saving = false;
    int _replays = 0;
    bool _left = false;
    bool _restored = false;
    QWidget* _top;
    QLineEdit* _name;
    QLabel* _nameError;
    ThemePreviewChat* _preview;
    ThemeCreatorPanel* _panel;
    TexturedBackground* _background;
    QVariantAnimation* _motion = nullptr;
    Completer<bool> _gone;
    Timer _frame;
    bool _slid = false;
    double _shown = 0;
    // The page as it stood when it was left, faded out as one picture.
    QPixmap _leaving;
};

}  // namespace kestu
