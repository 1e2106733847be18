#include "app/widgets/page_host.h"

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

namespace kestu {

namespace {

constexpr const char* kPageHost = "kestuPageHost";

}  // namespace

void markPageHost(QWidget* content)
{
    if (content)
        content->setProperty(kPageHost, true);
}

QWidget* pageHostOf(QWidget* context)
{
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    for (QWidget* at = context; at; at = at->parentWidget()) {
        if (at->property(kPageHost).toBool())
            return at;
        if (at == window)
            break;
    }
    // Opened from outside the marked area (a dialog over it): the marked
    // area of the same window.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->property(kPageHost).toBool())
            return child;
    }
    return window;
}

}  // namespace kestu
