// The reader's settings for every book (the paper, PDF page turning, the
// brightness drag) in the device's preferences and one app-wide value the
// reading views watch; and the reading light, which dims the window while a
// text book is open.
#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtGui/QColor>

#include <QCoro/QCoroTask>

#include "app/core/value_notifier.h"

namespace kestu {

enum class ReaderPaper { paper, white, sepia, night };

QString paperName(ReaderPaper paper);

struct ReaderPaperColours {
    QColor background;
    QColor ink;
    QColor faint;  // the ink at 55%
    QString label;  // in the current language
};
ReaderPaperColours paperColours(ReaderPaper paper);

struct ReaderSettings {
    ReaderPaper paper = ReaderPaper::paper;
    bool pdfFlipMode = false;
    bool brightnessDrag = true;

    ReaderSettings withPaper(ReaderPaper value) const;
    ReaderSettings withPdfFlipMode(bool value) const;
    ReaderSettings withBrightnessDrag(bool value) const;
    bool operator==(const ReaderSettings&) const = default;
};

ValueNotifier<ReaderSettings>& readerSettings();

// Reads the preferences into `readerSettings` and the remembered level.
QCoro::Task<void> loadReaderSettings();
// Each publishes first, then writes its preference.
QCoro::Task<void> setReaderPaper(ReaderPaper paper);
QCoro::Task<void> setPdfFlipMode(bool on);
QCoro::Task<void> setBrightnessDrag(bool on);
QCoro::Task<void> saveBrightnessLevel(std::optional<double> level);

class ReadingLight {
public:
    static constexpr double kLeast = 0.05;

    // The level while its badge is to be seen (during a drag), else none.
    static ValueNotifier<std::optional<double>>& showing();
    static std::optional<double> remembered();

    // A text book opened: the remembered level applies again.
    static void begin();
    // A drag moved by `delta` of the page's height (up is positive).
    static void nudge(double delta);
    // The drag ended or was cancelled: the badge goes.
    static void settle();
    // The book closed: back to the system's brightness.
    static void end();

    // Tests start afresh.
    static void reset();

private:
    friend QCoro::Task<void> loadReaderSettings();
    static void remember(std::optional<double> level);
};

}  // namespace kestu
