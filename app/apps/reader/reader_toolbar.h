// The row above a reading view's page, in the paper's colours: back to the
// library, the title, the text-size buttons when given, and the reading
// options.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

#include "app/apps/reader/reader_settings.h"

namespace kestu {

class Pressable;

class ReaderToolbar : public QWidget {
public:
    using Action = std::function<void()>;

    ReaderToolbar(QString title, Action back, Action smaller, Action larger, QWidget* parent = nullptr);

    void setPaper(ReaderPaper paper);
    ReaderPaper paper() const { return _paper; }
    const QString& title() const { return _title; }

    Pressable* backButton() const { return _back; }
    Pressable* smallerButton() const { return _smaller; }
    Pressable* largerButton() const { return _larger; }
    Pressable* optionsButton() const { return _options; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeButtons();

    QString _title;
    ReaderPaper _paper = ReaderPaper::paper;
    Pressable* _back = nullptr;
    Pressable* _smaller = nullptr;
    Pressable* _larger = nullptr;
    Pressable* _options = nullptr;
};

}  // namespace kestu
