/*
 * Shows a modal sheet of rows and turns the tap on one of them into the result of a coroutine.
 * pickWorkRow creates a WorkPickSheet, whose constructor fills and opens it, and then waits for
 * its answered signal. Each WorkPickLine answers with its position in the list; a negative answer
 * means that nothing was chosen. Texts and rows come from callbacks, asked again when the language
 * changes, and the new words go into the widgets already built.
 */
#include "app/screens/work/work_pick_sheet.h"

#include <algorithm>

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/pressable.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

class WorkPickLine : public Pressable {
public:
    WorkPickLine(WorkPickRow row, QWidget* parent) : Pressable(parent), _row(std::move(row))
    {
        // The height is settled here and setRow leaves it alone, so a replacing row has to have a
        // detail exactly when the first one had.
        setFixedHeight(_row.detail.isEmpty() ? 48 : 58);
        followSkin(this);
    }

    const WorkPickRow& row() const { return _row; }
    void setRow(WorkPickRow row)
    {
        _row = std::move(row);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The icon's 40 pixel box sits 8 from the leading edge and the text starts at 56, leaving
        // 8 free at the far side. At width 536 the text runs from 56 to 528, or from 8 to 480 when
        // mirrored.
        paintIcon(painter, _row.icon, QRectF(rtl ? width() - 48 : 8, 0, 40, height()), 22,
                  _row.accentIcon ? skin.accent : skin.subtext);
        const QRect text = rtl ? QRect(8, 0, width() - 64, height()) : QRect(56, 0, width() - 64, height());
        QFont font = this->font();
        font.setPixelSize(textPx(15));
        painter.setFont(font);
        painter.setPen(skin.text);
        const QFontMetrics metrics(font);
        // A title alone is centred over the full height. With a detail, the title takes 8 to 30
        // and the detail 30 to 50.
        if (_row.detail.isEmpty()) {
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeading,
                             metrics.elidedText(_row.title, Qt::ElideRight, text.width()));
            return;
        }
        painter.drawText(QRect(text.x(), 8, text.width(), 22), Qt::AlignVCenter | Qt::AlignLeading,
                         metrics.elidedText(_row.title, Qt::ElideRight, text.width()));
        QFont small = font;
        small.setPixelSize(textPx(12));
        painter.setFont(small);
        painter.setPen(skin.subtext);
        painter.drawText(QRect(text.x(), 30, text.width(), 20), Qt::AlignVCenter | Qt::AlignLeading,
                         QFontMetrics(small).elidedText(_row.detail, Qt::ElideRight, text.width()));
    }

private:
    WorkPickRow _row;
};

// The small bar at the top of a sheet that can be pulled.
class WorkPickHandle : public QWidget {
public:
    explicit WorkPickHandle(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(14);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = skinOf(this).subtext;
        color.setAlphaF(0.4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Centred 36 pixels wide: at width 200 the bar runs from 82 to 118.
        painter.drawRoundedRect(QRectF(width() / 2.0 - 18, 2, 36, 4), 2, 2);
    }
};

class WorkPickSheet : public WindowModal {
public:
    // The -1 handed to the base lies below every row index, so it cannot be mistaken for a tapped
    // row.
    WorkPickSheet(QWidget* window, const QString& name, std::function<WorkPickSheetText()> text,
                  std::function<std::vector<WorkPickRow>()> rows)
        : WindowModal(window, {true, 560, 16}, -1)
        , _text(std::move(text))
        , _rows(std::move(rows))
    {
        setObjectName(name);
        _column = new QVBoxLayout(card());
        _column->setContentsMargins(12, 8, 12, 16);
        _column->setSpacing(2);
        // fill is reached through this registration alone, for the first building as well as for
        // later texts.
        onLanguageChange(card(), [this] { fill(); });
        onSkinChange(this, [this] { update(); });
        open();
    }

private:
    // Built once; a change of language hands the new texts to the same widgets.
    void fill()
    {
        const WorkPickSheetText text = _text();
        const std::vector<WorkPickRow> rows = _rows();
        // Only widgets made the first time are updated: a caption that was empty then does not
        // appear later, and rows beyond the first count are ignored. Taps stay bound to positions,
        // so the callback should give the same rows in the same order.
        if (_built) {
            if (_heading)
                _heading->setText(text.heading);
            if (_caption)
                _caption->setText(text.caption);
            if (_empty)
                _empty->setText(text.empty);
            for (std::size_t i = 0; i < rows.size() && i < _lines.size(); ++i)
                _lines[i]->setRow(rows[i]);
            return;
        }
        _built = true;
        // The handle belongs to the heading; without a heading neither is added.
        if (!text.heading.isEmpty()) {
            _column->addWidget(new WorkPickHandle(card()));
            _heading = modalHeading(text.heading, card(), 8);
            _heading->setObjectName(QStringLiteral("pickHeading"));
            QFont font = _heading->font();
            font.setPixelSize(textPx(18));
            _heading->setFont(font);
            _column->addWidget(_heading);
        }
        // Adds a muted, wrapping line to the column. Plain text format makes any markup in the
        // words show literally.
        const auto small = [this](const QString& words, const char* name) {
            auto* label = new QLabel(words, card());
            label->setObjectName(QString::fromLatin1(name));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setContentsMargins(8, 4, 8, 6);
            QFont font = label->font();
            font.setPixelSize(textPx(13));
            label->setFont(font);
            followSkinText(label, &KestuSkin::subtext);
            _column->addWidget(label);
            return label;
        };
        if (!text.caption.isEmpty())
            _caption = small(text.caption, "pickCaption");
        if (rows.empty() && !text.empty.isEmpty())
            _empty = small(text.empty, "pickEmpty");
        // With no rows there is no scroll area, and _lines stays empty for later calls.
        if (rows.empty())
            return;
        // A long list scrolls inside the sheet, which stays within the window.
        auto* scroll = new QScrollArea(card());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setAttribute(Qt::WA_TranslucentBackground);
        auto* list = new QWidget(scroll);
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        int height = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* line = new WorkPickLine(rows[i], list);
            line->setObjectName(QStringLiteral("pickRow-%1").arg(i));
            line->setOnTap([this, i] { answer(int(i)); });
            lines->addWidget(line);
            _lines.push_back(line);
            // The 2 is the spacing of the layout, counted after the last row too: three rows of 48
            // make 150.
            height += line->height() + 2;
        }
        scroll->setWidget(list);
        // Has to follow setWidget, because QScrollArea turns the fill on for the widget it is
        // given.
        list->setAutoFillBackground(false);  // the card shows through
        const int room = parentWidget() ? int(parentWidget()->height() * 0.6) : 480;
        // The list takes its own height up to 60% of the parent's, and that cap is never under
        // 120. In a parent 700 high, 150 pixels of rows stay 150, while 500 are cut to 420 and
        // scroll.
        scroll->setFixedHeight(std::min(height, std::max(120, room)));
        _column->addWidget(scroll);
    }

    bool _built = false;
    QLabel* _heading = nullptr;
    QLabel* _caption = nullptr;
    QLabel* _empty = nullptr;
    // In row order, so the index here is the index answered; the widgets belong to the list inside
    // the scroll area.
    std::vector<WorkPickLine*> _lines;
    std::function<WorkPickSheetText()> _text;
    std::function<std::vector<WorkPickRow>()> _rows;
    QVBoxLayout* _column = nullptr;
};

}  // namespace

// Name and callbacks are taken by value, since the caller's own may be gone while the coroutine
// waits.
QCoro::Task<std::optional<int>> pickWorkRow(QWidget* context, QString name, std::function<WorkPickSheetText()> text,
                                            std::function<std::vector<WorkPickRow>()> rows)
{
    if (!context || !context->window())
        co_return std::nullopt;
    QPointer<WorkPickSheet> sheet = new WorkPickSheet(context->window(), name, std::move(text), std::move(rows));
    // The constructor has already opened the sheet, but a tap needs the event loop to run again,
    // so the signal is not missed by waiting for it only now.
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    if (answered < 0)
        co_return std::nullopt;
    co_return answered;
}

}  // namespace kestu
