// Qt's complaints about painters used outside a paint event or nested,
// collected while they live.
#pragma once
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace kestu::tests {

class PainterComplaints {
public:
    PainterComplaints()
    {
        // Set before the handler is installed, so the first message handled already finds its
        // list.
        collecting() = &_seen;
        _previous = qInstallMessageHandler(&PainterComplaints::handle);
    }
    ~PainterComplaints()
    {
        // The handler goes first, then the pointer, so no later message reaches a list about to be
        // destroyed.
        qInstallMessageHandler(_previous);
        collecting() = nullptr;
    }
    PainterComplaints(const PainterComplaints&) = delete;
    PainterComplaints& operator=(const PainterComplaints&) = delete;
    const QStringList& seen() const { return _seen; }

private:
    // Qt's handler is a plain function pointer and carries no object, so it finds the list here.
    // There is one slot, so one collector may live at a time.
    static QStringList*& collecting()
    {
        static QStringList* list = nullptr;
        return list;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        static const char* const marks[] = {"QPainter::", "Painter not active", "Unbalanced save/restore",
                                            "QWidgetEffectSourcePrivate", "paint device"};
        // A text holding several marks is kept once.
        for (const char* mark : marks)
            if (text.contains(QLatin1String(mark)) && collecting()) {
                collecting()->append(text);
                return;
            }
    }
    QStringList _seen;
    QtMessageHandler _previous = nullptr;
};

}  // namespace kestu::tests
