// The welcome guide a newly registered user sees once: four pages over the
// whole window (the home screens, a theme, panels or edge to edge, a last
// hint). Every choice applies and is stored the moment it is tapped; closing
// the guide stores nothing more.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/home_order.h"

class QVariantAnimation;

namespace kestu {

class AppLocalizations;
class Pressable;

class Onboarding : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPages = 4;
    static constexpr int kNextMs = 220;

    explicit Onboarding(QWidget* window);
    // Gone with its window: it counts as closed.
    ~Onboarding() override;

    int step() const { return _step; }
    HomeScreen previewed() const { return _previewed; }
    // Pages change by swipe (a drag or the wheel sideways) and by Next.
    void goTo(int page, bool animated);
    void next();
    void close();
    Pressable* skipButton() const { return _skip; }
    Pressable* mainButton() const { return _main; }
    QString mainLabel() const;
    // The cards of page 2 (by theme name) and page 3 (by hideBars value).
    Pressable* themeCard(const QString& name) const;
    Pressable* layoutCard(bool hideBars) const;
    bool cardSelected(const Pressable* card) const;
    // The screen buttons of the preview, by page.
    QList<HomeScreen> previewButtons() const;
    void preview(HomeScreen screen);
    // Where the pager stands: page index as a real number.
    double pagerPosition() const { return _position; }

Q_SIGNALS:
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildPages();
    QWidget* page(QString (AppLocalizations::*title)() const, QString (AppLocalizations::*body)() const,
                  QWidget* content);
    QWidget* screensPreview();
    QWidget* themeChoices();
    QWidget* layoutChoices();
    void place();
    void refreshBottom();

    int _step = 0;
    double _position = 0;
    HomeScreen _previewed = HomeScreen::chats;
    QWidget* _column = nullptr;
    QWidget* _strip = nullptr;
    QList<QWidget*> _pages;
    QWidget* _dots = nullptr;
    Pressable* _skip = nullptr;
    Pressable* _main = nullptr;
    QWidget* _previewBox = nullptr;
    QWidget* _themeRow = nullptr;
    QWidget* _layoutRow = nullptr;
    QVariantAnimation* _slide = nullptr;
    bool _dragging = false;
    QPointF _dragFrom;
    double _dragStart = 0;
    double _wheel = 0;
    bool _closed = false;
};

// Opens the guide over `context`'s window; completes when it closes.
QCoro::Task<void> showOnboarding(QWidget* context);

}  // namespace kestu
