// Collects what the code under test logs through dlog, for as long as it
// lives: a quiet log in a temporary folder replaces the application's log.
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

namespace kestu::tests {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged so far (without their time stamps), in order.
    QStringList lines() const;
    bool contains(const QString& text) const { return lines().contains(text); }
    // How many lines contain `part`.
    int count(const QString& part) const;

private:
    QTemporaryDir _dir;
};

}  // namespace kestu::tests
