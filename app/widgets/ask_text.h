// The one text prompt of the program: a small modal card over the window that
// asks for a line (or a few lines) of text.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace kestu {

struct AskTextOptions {
    // The text the field starts with.
    QString initial{};
    // Most characters that can be entered; longer input is cut to it.
    std::optional<int> maxLength{};
    // Lines of the field; with 1, Enter confirms.
    int maxLines = 1;
    // Whether an empty (or all-blank) answer may be confirmed.
    bool allowEmpty = false;
    // Draws the confirm button in the danger colour.
    bool destructive = false;
    // An explanation above the field.
    std::optional<QString> message{};
    // The left button's label; given, that button answers an empty text
    // instead of cancelling.
    std::optional<QString> skip{};
    // Read now and again in every new language instead of `message` and
    // `skip`, when set.
    std::function<QString()> messageOf{};
    std::function<QString()> skipOf{};
};

// Whether `text` may be confirmed: not blank unless allowed, and never the
// unchanged initial text.
bool askTextReady(const QString& text, const AskTextOptions& options);

// Shows the prompt over `context`'s window. Completes with the trimmed text
// (confirmed), an empty text (the skip button) or none (cancelled, Escape, a
// click outside the card, or the window gone).
QCoro::Task<std::optional<QString>> askText(QWidget* context, QString confirmLabel, QString hint, QString title,
                                            AskTextOptions options = {});
// The same with its words read now and again in every new language; a null
// hint reader leaves the field without one.
QCoro::Task<std::optional<QString>> askText(QWidget* context, std::function<QString()> confirmLabel,
                                            std::function<QString()> hint, std::function<QString()> title,
                                            AskTextOptions options = {});

}  // namespace kestu
