// The text field of every composer-type input (the chat composer, reply and
// comment fields): a plain-text QTextEdit bound to an EmoteTextController.
//
// The controller is the field's text in display form; each emote is one
// character of it, and inside the document one object character drawn as the
// emote's picture. So caret moves, selection and Backspace treat an emote as
// one character, while cut, copy and drag out of the field give the wire
// form (tokens) and pasted or dropped tokens come in as pictures.
//
// Typical use (the composer):
//     auto* field = new EmoteField(controller.input(), parent);
//     ... controller.input().insertEmote(emote);   // the field follows
//     send(controller.input().wireText());
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QTextObjectInterface>
#include <QtWidgets/QTextEdit>

#include "app/text/emote_text.h"

namespace kestu {



// The base of a field's emote drawer (see emote_field.cpp).
class EmoteObjectBase : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
};

class EmoteField : public QTextEdit {
    Q_OBJECT
public:
    // The object type of an emote inside the document.
    static constexpr int emoteObjectType = QTextFormat::UserObject + 29;
    // The char format property holding the emote's slot character.
    static constexpr int slotProperty = QTextFormat::UserProperty + 29;

    // The field edits through the controller while it lives; a field whose
    // deletion is still pending when the controller goes edits nothing more.
    explicit EmoteField(EmoteTextController& controller, QWidget* parent = nullptr);
    ~EmoteField() override;

    EmoteTextController& controller() const { return _controller; }
    // The side of emote pictures: 1.35 × the font's pixel size (16 when it
    // has none).
    double emoteSize() const;
    // The document's text in display form (emote objects as their slots).
    QString displayText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void changeEvent(QEvent* event) override;

private Q_SLOTS:
    void pictureChanged();

private:
    void pull();  // controller -> document
    void push();  // document -> controller
    void rebuild(const QString& display);
    void replaceChanged(const QString& shown, const QString& wanted);
    void insertDisplay(QTextCursor& cursor, QStringView display);

    EmoteTextController& _controller;
    QPointer<EmoteTextController> _live;
    class EmoteObject;
    EmoteObject* _objects = nullptr;
    bool _syncing = false;
};

}  // namespace kestu
