// A card over a dimmed window that answers once: a tap beside it or Escape
// dismisses it, and so does its destruction with the window. The card is
// placed again whenever the window's size or its own content changes.
//
// Typical use (a subclass fills card() and then calls open()):
//     auto* modal = new MyQuestion(window);          // ends with open()
//     const int answer = co_await qCoro(modal, &WindowModal::answered);
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

class QLabel;

namespace kestu {

class WindowModal : public QWidget {
    Q_OBJECT
public:
    struct Look {
        // Centred, at most this wide with 24 free on each side; or at the
        // bottom edge, at most this wide.
        bool atBottom = false;
        int maxWidth = 380;
        double radius = 16;
        // Pinned to the top trailing corner instead (the top left right to
        // left), `right` from that edge and `top` below the top.
        bool atTopRight = false;
        int top = 0;
        int right = 0;
        // A fixed height instead of the card's own (0: its own); at the
        // bottom, a share of the window's height instead (0: none).
        int height = 0;
        double heightShare = 0;
        // The alpha of the black veil over the window.
        int veil = 0x66;
    };

    WindowModal(QWidget* window, Look look, int dismissed);
    ~WindowModal() override;

    QWidget* card() const { return _card; }
    // A bottom card's share of the window's height, changed while dragged.
    double heightShare() const { return _look.heightShare; }
    void setHeightShare(double share);
    // The first answer is the only one: the modal hides, emits and goes.
    void answer(int value);

Q_SIGNALS:
    void answered(int value);

protected:
    // Shows the modal over its window with the focus; the card is filled.
    void open();

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* _card;
    Look _look;
    int _dismissed;
    bool _answered = false;
};

// The bold title over a card's list of choices, in the skin's text colour,
// with `below` pixels under it.
QLabel* modalHeading(const QString& text, QWidget* card, int below = 8);
// The same, read again in every new language.
QLabel* modalHeading(std::function<QString()> text, QWidget* card, int below = 8);

}  // namespace kestu
