// The blinking caret of a text editor (QTextEdit, QPlainTextEdit) shown from
// two kept pictures of its spot, the caret on and the caret off, as the
// window's last whole paints left them. A see-through field asks Qt to paint
// everything under the caret for every blink, down from the window; with
// both pictures kept a blink paints the field's viewport alone, opaque for
// that pass, with the other picture, and nothing under it or in it is drawn
// again. A pass that paints the spot otherwise (a change under the field, a
// key, a scroll) keeps what it left, and the pair is learned again from the
// blinks after it when what it left is neither picture.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QImage>

class QAbstractScrollArea;
class QPaintEvent;
class QWidget;

namespace kestu {

class KeptBlink : public QObject {
    Q_OBJECT
public:
    // Follows `editor`'s blinks from now on; owned by the editor.
    explicit KeptBlink(QAbstractScrollArea* editor);

    // Whether both pictures are kept for the caret where it stands now.
    bool bothKept() const;
    // Blinks shown from a kept picture, and blinks painted by a whole pass.
    int keptBlinks() const { return _kept; }
    int paintedBlinks() const { return _painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool blink(QObject* control, QEvent* event);
    bool paint(QPaintEvent* event);
    void keepShown();
    QRect caretRect() const;
    bool selecting() const;
    void forget();

    QPointer<QAbstractScrollArea> _editor;
    QPointer<QWidget> _port;
    QPointer<QObject> _control;
    // The spot a blink repaints, in viewport coordinates; where it lies in
    // the window's picture, in device pixels; the caret it was learned for.
    QRect _spot;
    QRect _inDevice;
    QRect _caretAt;
    // What the spot shows now, and what it showed before the last blink.
    QImage _shown;
    QImage _other;
    bool _blinkPass = false;
    bool _keptPass = false;
    int _kept = 0;
    int _painted = 0;
};

}  // namespace kestu
