// A stand-in for the desktop's file services: dialogs answer as scripted,
// the Downloads folder is one the test names, and every open and reveal is
// recorded instead of reaching the desktop.
#pragma once

#include <optional>
#include <vector>

#include <QtCore/QString>

#include "platform/file_actions.h"

namespace kestu::tests {

class RecordingFileActions final : public platform::FileActions {
public:
    struct Opened {
        QString path;
        QString mimeType;
    };

    bool open(const QString& path, const QString& mimeType) override
    {
        opened.push_back({path, mimeType});
        return opens;
    }
    platform::DialogChoice askOpenPath(QWidget*, const QString&) override
    {
        ++openAsked;
        return openChoice;
    }
    platform::DialogChoice askSavePath(QWidget*, const QString& suggested) override
    {
        suggestions.push_back(suggested);
        return saveChoice;
    }
    platform::DialogChoice askFolder(QWidget*, const QString&) override { return folderChoice; }
    std::optional<QString> downloadsFolder() override { return downloads; }
    bool reveal(const QString& path) override
    {
        revealed.push_back(path);
        return reveals;
    }

    bool opens = true;
    bool reveals = true;  // whether a file manager answers
    platform::DialogChoice openChoice;
    int openAsked = 0;
    platform::DialogChoice saveChoice;
    platform::DialogChoice folderChoice;
    std::optional<QString> downloads;
    std::vector<Opened> opened;
    std::vector<QString> suggestions;
    std::vector<QString> revealed;
};

}  // namespace kestu::tests
