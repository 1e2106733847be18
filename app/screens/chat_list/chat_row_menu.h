// The row menu of the chat list as a sheet at the foot of the window (a long
// press): a header with the chat's title and one tile per action. (A right
// click shows the same tiles in the pointer menu.) Every tile closes the menu
// first, then acts.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include "app/screens/chat_list/chat_row_texts.h"

namespace kestu {

class MenuTapGuard;

// The header's title and the tiles, read again in a new language.
struct ChatRowMenuContents {
    QString title;
    std::vector<ChatRowMenuTile> tiles;
};

class ChatRowMenu : public QWidget {
    Q_OBJECT
public:
    using Pick = std::function<void(ChatRowAction)>;
    using Contents = std::function<ChatRowMenuContents()>;

    ChatRowMenu(QWidget* window, Contents contents, Pick pick);

    QRect panelRect() const { return _panel; }
    // The tiles' places in this widget, in order.
    std::vector<std::pair<ChatRowAction, QRect>> tileRects() const;
    void pick(ChatRowAction action);
    void close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int panelHeight() const;
    int tileHeight(const ChatRowMenuTile& tile) const;
    void placePanel();

    Contents _contents;
    QString _title;
    std::vector<ChatRowMenuTile> _tiles;
    Pick _pick;
    QRect _panel;
    MenuTapGuard* _guard;
};

QWidget* showChatRowMenu(QWidget* window, ChatRowMenu::Contents contents, ChatRowMenu::Pick pick);

}  // namespace kestu
