// Who sees, opens and edits a workspace item (a room, a task, an event, a
// document, board, presentation or storage entry): a bottom sheet of rule
// rows, each with its fixed choices and a chip per role of the space.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

namespace kestu {

// One rule row's chips, wrapped 6 apart and 4 between lines; a tap hands the
// chip's index to the row.
class WorkRuleChips : public QWidget {
public:
    struct Chip {
        QString label;
        bool selected = false;
        QColor dot;  // invalid: none
    };

    WorkRuleChips(std::function<void(int)> onTap, QWidget* parent);
    void setChips(std::vector<Chip> chips);
    const std::vector<Chip>& chips() const { return _chips; }
    // Where chip i lies at the current width.
    QRect chipRect(int i) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont chipFont() const;
    std::vector<QRect> layoutAt(int width) const;

    std::function<void(int)> _onTap;
    std::vector<Chip> _chips;
};

// The rules an item not yet created starts with.
struct WorkVisibility {
    QString seeBy = QStringLiteral("all");
    QString openBy = QStringLiteral("all");
    QString editBy = QStringLiteral("creator");
    bool isDefault() const;
    friend bool operator==(const WorkVisibility&, const WorkVisibility&) = default;
};

struct WorkVisibilityOptions {
    QString editBy = QStringLiteral("creator");
    QString openBy = QStringLiteral("all");
    bool presentation = false;  // the labels of a presentation
    bool storage = false;  // the labels of a storage entry
};

// The fixed choices a row offers ("all", "assignees", "creator"), by the
// item's kind ("room", "task", "event", "doc"); `row` is 0 seeing, 1 opening,
// 2 editing.
std::vector<QString> workRuleChoices(const QString& kind, int row);

// Saves the chosen rules of an existing item; completes true once saved,
// false when dismissed. A refusal shows its reason and keeps the sheet open.
QCoro::Task<bool> showWorkVisibilitySheet(QWidget* context, std::uint64_t spaceId, std::uint64_t itemId, QString kind,
                                          QString seeBy, WorkVisibilityOptions options = {});

// Rules for an item not yet created: sends nothing; none when dismissed.
QCoro::Task<std::optional<WorkVisibility>> pickWorkVisibility(QWidget* context, std::uint64_t spaceId,
                                                              WorkVisibility current);

}  // namespace kestu
