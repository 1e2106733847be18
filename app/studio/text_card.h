// The text card's colours: seven circles in a row that scrolls sideways; the
// present colour wears a white ring, a tap picks another.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QtWidgets/QWidget>

namespace kestu {

inline constexpr std::array<std::uint32_t, 7> kTextCardColours{0xFF3A2E6F, 0xFFB5179E, 0xFFE63946, 0xFFF77F00,
                                                               0xFF2A9D8F, 0xFF1D3557, 0xFF222222};
// The text of a text card, a media story's caption and a post's text.
inline constexpr int kTextCardMaxChars = 500;
inline constexpr int kStoryCaptionMaxChars = 200;
inline constexpr int kPostTextMaxChars = 2000;

class TextCardColours : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kCircle = 32;
    static constexpr int kGap = 12;

    TextCardColours(std::function<void(std::uint32_t)> onPick, QWidget* parent = nullptr);
    void setCurrent(std::uint32_t colour);
    std::uint32_t current() const { return _current; }
    // The circle of colour `index`, in this row's coordinates.
    QRect circleRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowWidth() const;
    void clampScroll();

    std::function<void(std::uint32_t)> _onPick;
    std::uint32_t _current = kTextCardColours.front();
    int _scroll = 0;
};

}  // namespace kestu
