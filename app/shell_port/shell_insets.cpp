/*
 * Passes layout insets down the widget tree as dynamic properties, so a widget deep inside a body
 * finds them by walking up its parents.
 */
#include "app/shell_port/shell_insets.h"

#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

namespace kestu {

namespace {

constexpr char kTopInset[] = "shellTopInset";
constexpr char kBottomInset[] = "shellBottomInset";
constexpr char kClearance[] = "shellClearance";
constexpr char kPageTop[] = "shellPageTopInset";
constexpr char kPageBottom[] = "shellPageBottomInset";

}  // namespace

ShellInsets shellInsetsOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant top = w->property(kTopInset);
        // The top inset alone marks a body, so setShellInsets must write it along with the others;
        // a top of 0 is still valid and stops the walk.
        if (top.isValid())
            return {top.toDouble(), w->property(kBottomInset).toDouble(), w->property(kClearance).toDouble(),
                    w->property(kPageTop).toDouble(), w->property(kPageBottom).toDouble()};
    }
    return {};
}

void setShellInsets(QWidget* body, const ShellInsets& insets)
{
    body->setProperty(kTopInset, insets.top);
    body->setProperty(kBottomInset, insets.bottom);
    body->setProperty(kClearance, insets.clearance);
    body->setProperty(kPageTop, insets.pageTop);
    body->setProperty(kPageBottom, insets.pageBottom);
}

}  // namespace kestu
