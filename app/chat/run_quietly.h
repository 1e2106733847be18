// Starts a task of the chat without waiting for it; a failure becomes a
// debug-console line instead of ending the program.
#pragma once

#include <exception>

#include <QtCore/QDebug>

#include <QCoro/QCoroTask>

namespace kestu::chat {

template <class Task>
void runQuietly(Task task, const char* what)
{
    [](Task running, const char* label) -> QCoro::Task<void> {
        try {
            co_await std::move(running);
        } catch (const std::exception& e) {
            qDebug().noquote() << "chat:" << label << "failed:" << e.what();
        } catch (...) {
            qDebug().noquote() << "chat:" << label << "failed";
        }
    }(std::move(task), what);
}

}  // namespace kestu::chat
