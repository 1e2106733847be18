// Choosing photos, videos or a GIF from the device: without GIFs the file
// dialog; with GIFs a bottom sheet with a Files tab and a GIFs tab that opens
// at 0.6 of the window, keeps between 0.4 and 0.92 and closes when dragged
// to its minimum.
#pragma once

#include <functional>

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

namespace kestu {

class GifPickTab;
class SegmentedTabs;

struct PickMediaOptions {
    bool multiple = false;
    bool gifs = false;
    bool startWithGifs = false;
    bool videosOnly = false;
    bool avatar = false;
};

// The chosen local files, empty when nothing was chosen.
QCoro::Task<QStringList> pickMedia(QWidget* context, PickMediaOptions options);

// The file dialog's filter: anything for an avatar, else videos or media.
QString _fileType(bool videosOnly, bool avatar);
// The system's file dialog (tests put their own in its place); only local
// files come back.
std::function<QStringList(QWidget* context, bool multiple, const QString& filter)>& _pickFiles();

class MediaPickSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kStart = 0.6;
    static constexpr double kMin = 0.4;
    static constexpr double kMax = 0.92;
    enum Tab { files = 0, gifsTab = 1 };

    // Covers `window`; `closed` runs once with the files chosen (empty: none).
    MediaPickSheet(QWidget* window, PickMediaOptions options, std::function<void(QStringList)> closed);

    double fraction() const { return _fraction; }
    void dragTo(double fraction);
    int tab() const { return _tab; }
    void setTab(int tab);
    void done(QStringList files);
    QWidget* panel() const { return _panel; }
    GifPickTab* gifTab() const { return _gifTab; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    PickMediaOptions _options;
    std::function<void(QStringList)> _closed;
    double _fraction = kStart;
    int _tab = files;
    bool _dragging = false;
    double _dragStartY = 0;
    double _dragStartFraction = 0;
    QWidget* _panel = nullptr;
    QWidget* _pages = nullptr;
    SegmentedTabs* _tabs = nullptr;
    GifPickTab* _gifTab = nullptr;
    QWidget* _filesTab = nullptr;
};

}  // namespace kestu
