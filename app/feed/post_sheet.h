// The bottom sheet of a post card: the "…" menu, the list of sections a post
// moves to and the "Liked by" list. It dims the window, stands on its foot,
// closes on a click outside or on Escape, and a chosen row closes it first,
// then acts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "app/widgets/icons.h"

namespace kestu {

struct PostSheetRow {
    Icon icon{};
    QString title;
    QString subtitle;
    bool danger = false;
    bool checked = false;
    // A person's row: their avatar instead of an icon.
    bool avatar = false;
    std::uint64_t avatarId = 0;
    // Handed to the pick; below 0 the row does nothing.
    int tag = -1;
};

class PostSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 52;
    static constexpr int maxWidth = 560;

    PostSheet(QWidget* window, const QString& name, QString title, std::vector<PostSheetRow> rows,
              std::function<void(std::optional<int>)> closed);
    ~PostSheet() override;

    // Words the title and the rows' texts again now and in every new
    // language; the rows themselves stay.
    void followLanguage(std::function<void(QString& title, std::vector<PostSheetRow>& rows)> reword);

    const std::vector<PostSheetRow>& rows() const { return _rows; }
    QStringList titles() const;
    // Chooses row `index` as a click does; closes without a pick when it has no tag.
    void choose(int index);
    void dismiss();
    QRect panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A row's item laid out left to right, on its mirrored place right to left.
    QRectF along(const QRectF& row, const QRectF& item) const;
    void placeAvatars();
    int rowAt(QPointF at) const;
    QRectF rowRect(int index) const;
    int titleHeight() const;
    void finish(std::optional<int> tag);

    QString _title;
    std::vector<PostSheetRow> _rows;
    std::function<void(std::optional<int>)> _closed;
    std::vector<QWidget*> _avatars;
    int _hover = -1;
    bool _done = false;
};

// Opens the sheet over `context`'s window; `onPick` gets the chosen row's tag.
PostSheet* openPostSheet(QWidget* context, const QString& name, QString title, std::vector<PostSheetRow> rows,
                         std::function<void(int tag)> onPick);
// The same, awaited: the chosen tag, none when closed without a choice.
QCoro::Task<std::optional<int>> pickFromPostSheet(QWidget* context, QString name, QString title,
                                                  std::vector<PostSheetRow> rows);

}  // namespace kestu
