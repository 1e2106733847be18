/*
 * Lists shareable screens and windows and takes their pictures, using Qt for screens and grabbing,
 * and Xlib for the window list and titles. The ids built by list() are plain text that picture()
 * takes apart again, so the two must agree on the format. No list is kept between calls. The X
 * display is borrowed from Qt, and when there is none the window part is skipped.
 */
#include "platform/screen_sources.h"

#include <stdexcept>

#include <QtCore/QBuffer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kestu::platform {

namespace {

// An empty result means no picture; a grab of one pixel or less in either direction counts as that
// too. The aspect ratio is kept, so 1920x1080 fitted into 320x200 becomes 320x180, and smaller
// pictures are enlarged. RGB32 drops any transparency.
QByteArray screenSourcesPng(const QPixmap& picture, QSize size)
{
    if (picture.isNull() || picture.width() <= 1 || picture.height() <= 1)
        return {};
    const QImage fitted =
        picture.toImage().scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    fitted.save(&buffer, "PNG");
    return bytes;
}

// A window property's bytes (8-bit formats) or items (32-bit formats, as longs).
struct ScreenSourcesProperty {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;
    ~ScreenSourcesProperty()
    {
        // Xlib allocates the data, so it has to go back through XFree on every way out of the
        // reading function.
        if (data)
            XFree(data);
    }
};

// True when the property exists. If its type is not the one asked for, Xlib still succeeds but
// reports the actual type and format with zero items, so callers check `format` before casting.
// The length limit counts 32-bit units, which allows 4 MiB.
bool screenSourcesRead(Display* display, Window window, Atom name, Atom type, ScreenSourcesProperty& out)
{
    unsigned long after = 0;
    return XGetWindowProperty(display, window, name, 0, 1 << 20, False, type, &out.type, &out.format, &out.items,
                              &after, &out.data) == Success &&
           out.data != nullptr;
}

class QtScreenSourceLister : public ScreenSourceLister {
public:
    explicit QtScreenSourceLister(Display* display)
        : _display(display)
    {
    }

    QCoro::Task<std::vector<ScreenSource>> sources(QSize) override
    {
        // Finishes without suspending. The thumbnail size is unused, since pictures are made only
        // by thumbnail().
        co_return list();
    }

    QByteArray thumbnail(const QString& sourceId, QSize size) override
    {
        return picture(sourceId, size);
    }

private:
    std::vector<ScreenSource> list()
    {
        std::vector<ScreenSource> list;
        const auto screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            const QString name = screens.at(i)->name();
            // The id counts from 0 and the fallback name from 1: the first screen is "screen:0"
            // and, if nameless, "Screen 1". The index is a position in Qt's current list, so it
            // may mean another screen once screens are added or removed.
            list.push_back({QStringLiteral("screen:%1").arg(i),
                            name.isEmpty() ? QStringLiteral("Screen %1").arg(i + 1) : name, ScreenSourceKind::screen});
        }
        if (!_display)
            return list;
        const Window root = DefaultRootWindow(_display);
        ScreenSourcesProperty clients;
        // Without a window manager that lists its windows, the screens remain.
        if (!screenSourcesRead(_display, root, XInternAtom(_display, "_NET_CLIENT_LIST", False), XA_WINDOW, clients) ||
            clients.format != 32)
            return list;
        // Xlib stores 32-bit items as longs, which take 8 bytes each on 64-bit Linux; a 32-bit
        // pointer type would read the wrong ids there. Id 41943047 becomes "window:0x2800007".
        const auto* ids = reinterpret_cast<const unsigned long*>(clients.data);
        for (unsigned long i = 0; i < clients.items; ++i)
            list.push_back({QStringLiteral("window:0x%1").arg(ids[i], 0, 16), windowName(Window(ids[i])),
                            ScreenSourceKind::window});
        return list;
    }

    QByteArray picture(const QString& sourceId, QSize size)
    {
        const QString kind = sourceId.section(':', 0, 0);
        const QString value = sourceId.section(':', 1);
        bool ok = false;
        if (kind == QLatin1String("screen")) {
            const auto screens = QGuiApplication::screens();
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= screens.size())
                throw std::runtime_error("no such screen");
            return screenSourcesPng(screens.at(index)->grabWindow(0), size);
        }
        // A value without "0x" leaves `ok` false, so it is refused below together with unknown
        // kinds, bad hex digits and id 0.
        const quint64 id = value.startsWith(QLatin1String("0x")) ? value.mid(2).toULongLong(&ok, 16) : 0;
        if (kind != QLatin1String("window") || !ok || id == 0)
            throw std::runtime_error("not a source");
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        return screenSourcesPng(screen->grabWindow(WId(id)), size);
    }

    // The UTF-8 title is tried first, then the older WM_NAME in the local encoding. A window with
    // neither gets an empty name.
    QString windowName(Window window)
    {
        ScreenSourcesProperty utf8;
        if (screenSourcesRead(_display, window, XInternAtom(_display, "_NET_WM_NAME", False),
                              XInternAtom(_display, "UTF8_STRING", False), utf8) &&
            utf8.format == 8)
            return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data), int(utf8.items));
        char* plain = nullptr;
        QString name;
        if (XFetchName(_display, window, &plain) && plain)
            name = QString::fromLocal8Bit(plain);
        if (plain)
            XFree(plain);
        return name;
    }

    Display* _display;
};

}  // namespace

std::unique_ptr<ScreenSourceLister> makeScreenSourceLister()
{
    // Stays null without a QGuiApplication or when Qt does not run on X11. Qt owns the display, so
    // the lister never closes it and must not use it after the application object is gone.
    Display* display = nullptr;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        display = x11->display();
    return std::make_unique<QtScreenSourceLister>(display);
}

}  // namespace kestu::platform
