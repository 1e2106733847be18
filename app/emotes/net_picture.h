// Pictures fetched by address (emote pictures, GIF previews), decoded and
// kept for the run, one fetch per address shared by every view. A moving
// picture plays while anybody shows it; views read `frame()` when they paint
// and repaint on `changed`.
#pragma once

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QImage>

#include "app/emotes/emote_services.h"

class QMovie;
class QBuffer;

namespace kestu {

class NetPicture : public QObject {
    Q_OBJECT
public:
    enum class State { loading, ready, failed };

    explicit NetPicture(QString url, QObject* parent = nullptr);
    ~NetPicture() override;

    const QString& url() const { return _url; }
    State state() const { return _state; }
    // The current frame; null until the first one is decoded.
    QImage frame() const;
    bool moving() const;

    // For the loader.
    void setBytes(QByteArray bytes);
    void setFailed();

Q_SIGNALS:
    // A new state or a new frame.
    void changed();

private:
    QString _url;
    State _state = State::loading;
    QByteArray _bytes;
    QBuffer* _buffer = nullptr;
    QMovie* _movie = nullptr;
    QImage _still;
};

class NetPictures : public QObject {
    Q_OBJECT
public:
    // Bodies above this are refused: pictures here are small previews.
    static constexpr std::int64_t maxBytes = 4 * 1024 * 1024;
    static constexpr int keep = 400;

    using QObject::QObject;

    // The picture at `url`, fetched with `headers` on first ask. Addresses
    // that are not http or https fail at once.
    NetPicture* get(const QString& url, const HttpHeaders& headers = {});
    // The picture when it was asked for before, else null.
    NetPicture* find(const QString& url) const;
    int fetches() const { return _fetches; }

private:
    QHash<QString, QPointer<NetPicture>> _byUrl;
    QList<QString> _order;
    int _fetches = 0;
};

NetPictures& netPictures();
// Tests only: forget every picture.
void resetNetPictures();

}  // namespace kestu
