// The page shown while the stored session is being resumed.
#pragma once

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

class QVariantAnimation;

namespace kestu {

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGlowMs = 340;

    explicit SplashScreen(QWidget* parent = nullptr);
    ~SplashScreen() override;

    // 0 at first, 1 once the centre has brightened.
    double glow() const { return _glow; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _glow = 0;
    // The name's and the maker line's fonts, in no other screen's weights:
    // their glyph engines go with the splash.
    QList<QFont> _fonts;
    QVariantAnimation* _animation = nullptr;
};

}  // namespace kestu
