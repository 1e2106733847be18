#include "app/screens/work/work_pick_sheet.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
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
        setFixedHeight(_row.detail.isEmpty() ? 48 : 58);
        followSkin(this);
    }

    const WorkPickRow& row() const { return _row; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        paintIcon(painter, _row.icon, QRectF(rtl ? width() - 48 : 8, 0, 40, height()), 22,
                  _row.accentIcon ? skin.accent : skin.subtext);
        const QRect text = rtl ? QRect(8, 0, width() - 64, height()) : QRect(56, 0, width() - 64, height());
        QFont font = this->font();
        font.setPixelSize(textPx(15));
        painter.setFont(font);
        painter.setPen(skin.text);
        const QFontMetrics metrics(font);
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
        painter.drawRoundedRect(QRectF(width() / 2.0 - 18, 2, 36, 4), 2, 2);
    }
};

class WorkPickSheet : public WindowModal {
public:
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
        onLanguageChange(card(), [this] { fill(); });
        open();
    }

private:
    void fill()
    {
        while (QLayoutItem* item = _column->takeAt(0)) {
            if (QWidget* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
        const WorkPickSheetText text = _text();
        if (!text.heading.isEmpty()) {
            _column->addWidget(new WorkPickHandle(card()));
            QLabel* heading = modalHeading(text.heading, card(), 8);
            heading->setObjectName(QStringLiteral("pickHeading"));
            QFont font = heading->font();
            font.setPixelSize(textPx(18));
            heading->setFont(font);
            _column->addWidget(heading);
        }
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
        };
        if (!text.caption.isEmpty())
            small(text.caption, "pickCaption");
        const std::vector<WorkPickRow> rows = _rows();
        if (rows.empty() && !text.empty.isEmpty())
            small(text.empty, "pickEmpty");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* line = new WorkPickLine(rows[i], card());
            line->setObjectName(QStringLiteral("pickRow-%1").arg(i));
            line->setOnTap([this, i] { answer(int(i)); });
            _column->addWidget(line);
        }
    }

    std::function<WorkPickSheetText()> _text;
    std::function<std::vector<WorkPickRow>()> _rows;
    QVBoxLayout* _column = nullptr;
};

}  // namespace

QCoro::Task<std::optional<int>> pickWorkRow(QWidget* context, QString name, std::function<WorkPickSheetText()> text,
                                            std::function<std::vector<WorkPickRow>()> rows)
{
    if (!context || !context->window())
        co_return std::nullopt;
    QPointer<WorkPickSheet> sheet = new WorkPickSheet(context->window(), name, std::move(text), std::move(rows));
    const int answered = co_await qCoro(sheet.data(), &WindowModal::answered);
    if (answered < 0)
        co_return std::nullopt;
    co_return answered;
}

}  // namespace kestu
