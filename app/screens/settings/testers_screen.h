// The testers page: replaying the welcome guide, two diagnostic readouts,
// and the microphone's compression ratio and limiter ceiling.
#pragma once

#include <functional>

#include <QtWidgets/QWidget>

class QScrollArea;
class QSlider;

namespace kestu {

// The compression ratio as shown: "4:1".
QString testersRatioText(int ratio);
// The limiter ceiling as shown: "−6 dBFS" (with the minus sign U+2212).
QString testersCeilingText(int headroom);

class TestersScreen : public QWidget {
    Q_OBJECT
public:
    explicit TestersScreen(QWidget* parent = nullptr);

    QSlider* ratioSlider() const;
    QSlider* ceilingSlider() const;

    // What the audio layer does with the new dynamics (none until it exists).
    static void setVoiceDynamicsHook(std::function<void()> apply);

private:
    void rebuild();
    QScrollArea* _scroll;
};

}  // namespace kestu
