// The attach sheet: a draggable bottom sheet with four tabs (the device
// gallery, files, location and the program's own tab of polls, themes,
// albums and library tracks). What the gallery and files tabs pick is staged
// in the composer's tray; a place and a poll act at once; a theme is staged
// as a theme file.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/shell_port/attach_hooks.h"

class QStackedLayout;

namespace kestu {

class ChatController;
class Pressable;
class SegmentedTabs;
struct ThemeSpec;

class AttachSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kStart = 0.55;
    static constexpr double kMin = 0.4;
    static constexpr double kMax = 0.92;
    enum Tab { gallery = 0, files = 1, location = 2, own = 3 };

    // `closed` runs once with the sheet's result (true only for Poll).
    AttachSheet(ChatController& controller, QWidget* window, std::function<void(bool)> closed);
    ~AttachSheet() override;

    double fraction() const { return _fraction; }
    // Drags the sheet's top to `fraction` of the height: kept under the
    // maximum; below the minimum the sheet closes with no result.
    void dragTo(double fraction);
    int tab() const { return _tab; }
    void setTab(int tab);
    int section() const { return _section; }
    void setSection(int section);
    void close(bool result);
    bool closing() const { return _closing; }

    // The own tab's actions (also what its controls call).
    void choosePoll();
    void chooseTheme(const ThemeSpec& spec);
    void shareLocation();
    void stagePicked(const QStringList& paths);
    QWidget* panel() const { return _panel; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* buildGallery();
    QWidget* buildFiles();
    QWidget* buildLocation();
    QWidget* buildOwn();
    void rebuildSection();

    QPointer<ChatController> _chat;
    std::function<void(bool)> _closed;
    QWidget* _panel;
    QList<Pressable*> _tabButtons;
    QStackedLayout* _pages = nullptr;
    QWidget* _sectionBox = nullptr;
    QPointer<SegmentedTabs> _sectionTabs;
    QWidget* _sectionContent = nullptr;
    double _fraction = kStart;
    int _tab = gallery;
    int _section = 0;
    bool _dragging = false;
    bool _closing = false;
};

// Opens the sheet over the window of `context`; when it closes with Poll
// and `context` is still there, the poll sheet opens for the chat.
AttachSheet* showAttachSheet(QWidget* context, ChatController& controller);

}  // namespace kestu
