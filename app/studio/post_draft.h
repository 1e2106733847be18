// The post the studio composes: its text, up to fifteen photos and videos in
// order, audio and document files, and how the media are laid out. Files are
// local paths; they stay where the user picked or recorded them.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kestu {

class PostDraft : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMedia = 15;

    explicit PostDraft(QObject* parent = nullptr);

    const QString& text() const { return _text; }
    const QStringList& media() const { return _media; }
    const QStringList& audio() const { return _audio; }
    const QStringList& documents() const { return _documents; }
    const QString& layout() const { return _layout; }
    int mosaicTemplate() const { return _mosaicTemplate; }

    // No files, and the text blank.
    bool isEmpty() const;

    // Appends while fewer than fifteen media are held; the rest is dropped.
    // Notifies even when nothing fitted.
    void add(const QStringList& files);
    void addAudio(const QString& file);
    void addDocument(const QString& file);
    void removeAt(int index);
    void removeAudioAt(int index);
    void removeDocument(const QString& file);
    // `to` is the place after the removal; anything out of range, or from ==
    // to, changes nothing and notifies nobody.
    void move(int from, int to);
    // carousel → mosaic → film → carousel; anything else becomes carousel.
    void cycleLayout();
    void selectMosaicTemplate(int index);
    void setText(const QString& text);
    // A restored draft's layout, as stored.
    void setLayout(const QString& layout);

signals:
    void changed();

private:
    QString _text;
    QStringList _media;
    QStringList _audio;
    QStringList _documents;
    QString _layout = QStringLiteral("carousel");
    int _mosaicTemplate = 0;
};

}  // namespace kestu
