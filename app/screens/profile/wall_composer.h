// The small composer at the top of a person's wall: a text, up to ten files
// already stored on the server (picked, recorded or drawn), and Publish. The
// owner writes on the wall or one of its sections; a visitor writes on
// someone else's wall when its owner lets visitors post.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "kestu.pb.h"

class QHBoxLayout;
class QVBoxLayout;

namespace kestu {

class GlossyButton;
class IconButton;
class InsetField;
class WorkFileChips;

inline constexpr int wallAttachmentsMax = 10;

class WallComposer : public QWidget {
    Q_OBJECT
public:
    // What makes one attachment: stored on the server, or none (cancelled).
    using Producer = std::function<QCoro::Task<std::optional<Attachment>>()>;
    // The freehand drawing's dialog: its PNG, or none. The graffiti button
    // shows only once one is registered.
    using SketchOpener = std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context)>;
    static SketchOpener& sketchOpener();

    WallComposer(Profile profile, QString section, bool guest, QWidget* parent = nullptr);

    const QString& section() const { return _section; }
    bool guest() const { return _guest; }
    QString text() const;
    void setText(const QString& text);
    const std::vector<Attachment>& attachments() const { return _attachments; }
    bool isBusy() const { return _busy; }

    // Whether the add buttons and Publish may be used now.
    bool mayAdd() const;
    bool mayPublish() const;

    // Adds what `producer` gives; a failure is said in a toast and changes
    // nothing.
    QCoro::Task<void> add(Producer producer);
    void removeAttachment(int index);
    QCoro::Task<void> publish();

    // The producers of the record and graffiti buttons.
    QCoro::Task<std::optional<Attachment>> record();
    QCoro::Task<std::optional<Attachment>> sketch();
    // A drawing's PNG stored as "graffiti.png".
    static QCoro::Task<std::optional<Attachment>> uploadSketch(QByteArray png);

    InsetField* field() const { return _field; }
    IconButton* attachButton() const { return _attach; }
    IconButton* recordButton() const { return _record; }
    IconButton* sketchButton() const { return _sketch; }
    GlossyButton* publishButton() const { return _publish; }
    WorkFileChips* chips() const { return _chips; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void fitText();
    void setBusy(bool busy);

    Profile _profile;
    QString _section;
    bool _guest;
    std::vector<Attachment> _attachments;
    bool _busy = false;

    QVBoxLayout* _column = nullptr;
    InsetField* _field = nullptr;
    WorkFileChips* _chips = nullptr;
    IconButton* _attach = nullptr;
    IconButton* _record = nullptr;
    IconButton* _sketch = nullptr;
    GlossyButton* _publish = nullptr;
};

}  // namespace kestu
