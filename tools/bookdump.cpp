// velk-bookdump FILE: parses one book or document as the reader does and
// prints its format, title, number of paragraphs and of characters, or the
// error the reader would show. For trying real files by hand.
#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include "app/apps/reader/book_parser.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: velk-bookdump FILE\n");
        return 2;
    }
    const QString path = arguments[1];
    const kestu::BookFormat format = kestu::formatOf(QFileInfo(path).fileName());
    const kestu::BookContent content =
        kestu::contentOf(kestu::readBook(path, format, QFileInfo(path).completeBaseName()));
    std::printf("format: %s\n", kestu::formatName(format).toUtf8().constData());
    std::printf("title: %s\n", content.title.toUtf8().constData());
    if (content.error) {
        std::printf("error: %s\n", content.error->toUtf8().constData());
        return 1;
    }
    std::printf("paragraphs: %lld\n", static_cast<long long>(content.paragraphs.size()));
    std::printf("characters: %lld\n", static_cast<long long>(content.text().size()));
    return 0;
}
