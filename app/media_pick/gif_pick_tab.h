// The GIF tab of the media pick sheet: a search field (350 ms after the last
// keystroke, or at once on Enter), pages of 24 results from the server's GIF
// search with the next page near the end, and a tap that downloads the GIF
// into the application's private temporary folder and hands that one file
// back. Searches are numbered: an answer to an older one is dropped.
#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/core/clock.h"
#include "app/emotes/emote_services.h"

class QLabel;
class QLineEdit;
class QScrollArea;

namespace kestu {

class GifCells;
class Spinner;

class GifPickTab : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t debounceMs = 350;
    static constexpr double pageEdge = 300;

    GifPickTab(std::function<void(QStringList)> done, QWidget* parent = nullptr);
    ~GifPickTab() override;

    const QList<Gif>& gifs() const { return _gifs; }
    const QString& attribution() const { return _attribution; }
    const std::optional<QString>& errorText() const { return _error; }
    bool loading() const { return _loading; }
    bool more() const { return _more; }
    int lastPage() const { return _lastPage; }
    const QString& lastQuery() const { return _lastQuery; }
    std::optional<int> fetching() const { return _fetching; }
    QLineEdit* field() const { return _field; }

    void typed();
    void submitted();
    QCoro::Task<void> load(QString query, int page = 1);
    // Loads the next page when the grid is near its end.
    void onScroll();
    QCoro::Task<void> pick(int index);

private:
    void refresh();

    std::function<void(QStringList)> _done;
    QList<Gif> _gifs;
    QString _attribution;
    std::optional<QString> _error;
    bool _loading = false;
    std::optional<int> _fetching;
    QString _lastQuery;
    int _lastPage = 1;
    bool _more = true;
    int _search = 0;  // the number of the newest search
    Timer _debounce;

    QLineEdit* _field = nullptr;
    QLabel* _message = nullptr;
    Spinner* _spinner = nullptr;
    GifCells* _cells = nullptr;
    QLabel* _credit = nullptr;
};

// Writes a picked GIF into the private temporary folder under a fresh name,
// created exclusively; none when it cannot be written.
std::optional<QString> _writePickedGif(const QByteArray& bytes);

}  // namespace kestu
