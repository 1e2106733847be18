// A failure of the reader's document store or of fetching a book, with a
// reason already in the user's language: callers show it as it stands.
#pragma once

#include <stdexcept>

#include <QtCore/QString>

namespace kestu {

class DocumentError : public std::runtime_error {
public:
    explicit DocumentError(const QString& message)
        : std::runtime_error(message.toStdString())
        , _message(message)
    {
    }

    const QString& message() const { return _message; }

private:
    QString _message;
};

}  // namespace kestu
