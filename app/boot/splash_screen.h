// The page shown while the stored session is being resumed.
#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace kestu {

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGlowMs = 340;

    explicit SplashScreen(QWidget* parent = nullptr);

    // 0 at first, 1 once the centre has brightened.
    double glow() const { return _glow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _glow = 0;
    QVariantAnimation* _animation = nullptr;
};

}  // namespace kestu
