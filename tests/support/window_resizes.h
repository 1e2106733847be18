// An overlay that covers its window stays over the whole of it while the
// window is resized under it: grown, made short, made narrower than most
// panels.
#pragma once

#include <functional>

#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "tests/support/wait.h"

namespace kestu::tests {

inline const QSize windowResizes[] = {QSize(1100, 900), QSize(700, 420), QSize(380, 640)};

// Resizes `window` to each of windowResizes while `overlay` is open, waits
// for the overlay to cover it, then runs `holds` to check what it lays out
// for that size.
inline void expectFollowsWindowResizes(QWidget* window, QWidget* overlay, const std::function<void(QSize)>& holds)
{
    ASSERT_NE(overlay, nullptr);
    const QPointer<QWidget> open(overlay);
    for (const QSize size : windowResizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        ASSERT_TRUE(open) << "the overlay closed on the resize";
        ASSERT_TRUE(waitUntil([&] { return open->geometry() == window->rect(); }))
            << "the overlay stayed " << open->width() << "x" << open->height();
        holds(size);
    }
}

}  // namespace kestu::tests
