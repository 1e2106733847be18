// The editor of a story's text or of its link sticker, laid over the studio:
// it works on copies of the values and writes them into the story's edits
// only when saved; the cross or Escape closes it without a change.
#pragma once

#include <functional>
#include <optional>

#include <QtWidgets/QWidget>

#include "app/studio/story_edits.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kestu {

class SwitchRow;

// The link as saved: a missing scheme becomes "https://", and "https://"
// alone is no link (empty). None when it is not an http(s) address with a
// host, without user information, of at most 2,048 characters.
std::optional<QString> storyLinkChecked(const QString& typed);

// The colours both rows offer, and the fonts of the text.
inline constexpr std::uint32_t kStoryPalette[] = {0xFFFFFFFF, 0xFF000000, 0xFFFFDA7C,
                                                  0xFFEE6E9E, 0xFF8FB7FF, 0xFF93DBC5};
// "MarckScript" is drawn with Dancing Script on this system.
void ensureStoryFonts();

class StoryElementEditor : public QWidget {
    Q_OBJECT
public:
    StoryElementEditor(StoryEdits* edits, bool link, std::function<void()> onClose, QWidget* parent = nullptr);

    bool linkInvalid() const { return _invalid; }
    // What the fields and rows hold now.
    QString value() const;
    std::uint32_t foreground() const { return _foreground; }
    std::uint32_t secondary() const { return _secondary; }
    bool outlined() const { return _outlined; }
    std::optional<QString> fontFamily() const { return _font; }
    // The main field's background as drawn.
    QColor fieldBackground() const;

    void save();
    void close();
    void pickForeground(std::uint32_t colour);
    void pickSecondary(std::uint32_t colour);
    void setOutlined(bool on);
    void pickFont(std::optional<QString> family);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _retranslate();
    void _refresh();

    StoryEdits* _edits;
    bool _link;
    std::function<void()> _onClose;
    std::uint32_t _foreground;
    std::uint32_t _secondary;
    bool _outlined;
    std::optional<QString> _font;
    bool _invalid = false;

    QPushButton* _closeButton = nullptr;
    QPushButton* _saveButton = nullptr;
    QLineEdit* _linkField = nullptr;
    QPlainTextEdit* _textField = nullptr;
    QLabel* _error = nullptr;
    QLineEdit* _labelField = nullptr;
    QLabel* _labelTitle = nullptr;
    QLabel* _foregroundTitle = nullptr;
    QLabel* _secondaryTitle = nullptr;
    QWidget* _foregroundRow = nullptr;
    QWidget* _secondaryRow = nullptr;
    QWidget* _secondaryBlock = nullptr;
    QLabel* _outlineTitle = nullptr;
    SwitchRow* _outline = nullptr;
    QWidget* _fonts = nullptr;
};

}  // namespace kestu
