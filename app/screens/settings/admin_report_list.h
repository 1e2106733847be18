// The reports of the staff's work list, painted: a row is drawn from its
// report until it needs a card of its own (opened, or asked for), and only
// those rows carry a card widget. Rows come in as the list is grown, so a
// long list costs only what has been reached, and scrolling costs only the
// rows in view.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "kestu_moderation.pb.h"

namespace kestu {

class AdminReportCard;

class AdminReportList : public QWidget {
    Q_OBJECT
public:
    using Reports = google::protobuf::RepeatedPtrField<AdminReport>;

    // `reload` is handed to every card: a verdict reloads the work list.
    explicit AdminReportList(std::function<void()> reload, QWidget* parent = nullptr);

    // Lists the first `count` of `reports`, which the caller keeps while the
    // list shows them. Cards of `kept` whose report is listed come back with
    // the newer copy; the others go.
    void setReports(const Reports* reports, int count, QHash<std::uint64_t, AdminReportCard*> kept);
    // Lists more of the reports, up to `count`.
    void grow(int count);
    int count() const { return int(_rows.size()); }
    // Hands the cards over to the next list (the caller's rebuild).
    QHash<std::uint64_t, AdminReportCard*> takeCards();

    // The card of a listed report, made now if the row had none; null for
    // a report not listed.
    AdminReportCard* cardOf(std::uint64_t reportId);
    // How many rows carry a card widget.
    int cardWidgets() const;
    // Where a row is, in the list's coordinates.
    QRect rowRect(int index) const;
    int rowAt(int y) const;
    int currentRow() const { return _current; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        std::uint64_t id = 0;
        QString title;
        QString line;
        AdminReportCard* card = nullptr;
        int top = 0;
        int height = 0;
    };

    AdminReportCard* make(int index);
    // Opens a row's card and, from the keyboard, moves the focus into it.
    void open(int index, bool focusIt);
    void moveCurrent(int index);
    // Heights and places of every row and card, from the top.
    void relayout();
    int rowOfFocus() const;

    std::function<void()> _reload;
    const Reports* _reports = nullptr;
    std::vector<Row> _rows;
    QHash<std::uint64_t, int> _indexOf;
    int _collapsed = 0;
    int _pressed = -1;
    int _hovered = -1;
    int _current = -1;
    bool _ring = false;
};

}  // namespace kestu
