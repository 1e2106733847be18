#include "app/screens/work/work_doc_views.h"

#include <map>

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

std::map<WorkDocKind, WorkDocViewMaker>& workDocViewMakers()
{
    // Made at the first call, so a registration that runs during static initialisation still finds
    // a live map.
    static std::map<WorkDocKind, WorkDocViewMaker> makers;
    return makers;
}

// Stands in for a kind whose view is not there: the title and a way back.
class WorkDocStandIn : public WorkDocView {
public:
    WorkDocStandIn(const WorkDocViewInputs& inputs, QWidget* parent)
        : WorkDocView(parent), _doc(inputs.doc), _close(inputs.close)
    {
        setObjectName(QStringLiteral("workDocStandIn"));
        auto* back = new IconButton(Icons::arrowBack, 40, this);
        back->setObjectName(QStringLiteral("workDocStandInBack"));
        back->setOnTap([this] {
            if (_close)
                _close();
        });
        auto* row = new QHBoxLayout;
        row->setContentsMargins(8, 8, 8, 8);
        row->addWidget(back);
        row->addStretch();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addLayout(row);
        column->addStretch();
        followSkin(this);
    }

    std::uint64_t docId() const override { return _doc.id(); }
    void takeDoc(const WorkDoc& doc) override
    {
        _doc = doc;
        update();
    }
    void setActive(bool) override {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont font = this->font();
        font.setPixelSize(18);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(skinOf(this).text);
        // The text starts at 64 because the 40 px button begins at 8 and ends at 48, which leaves
        // a gap of 16.
        const QRect box = rect().adjusted(64, 8, -16, 0);
        const QString title = QFontMetrics(font).elidedText(QString::fromStdString(_doc.title()), Qt::ElideRight,
                                                            box.width());
        painter.drawText(QRect(box.left(), box.top(), box.width(), 40), Qt::AlignVCenter | Qt::AlignLeading, title);
    }

private:
    WorkDoc _doc;
    std::function<void()> _close;
};

}  // namespace

static WorkPresentationImport& presentationImportSlot()
{
    static WorkPresentationImport run;
    return run;
}

void setWorkPresentationImport(WorkPresentationImport run) { presentationImportSlot() = std::move(run); }

const WorkPresentationImport& workPresentationImport() { return presentationImportSlot(); }

void setWorkDocView(WorkDocKind kind, WorkDocViewMaker make) { workDocViewMakers()[kind] = std::move(make); }

bool hasWorkDocView(WorkDocKind kind)
{
    const auto found = workDocViewMakers().find(kind);
    return found != workDocViewMakers().end() && found->second;
}

WorkDocView* makeWorkDocView(const WorkDocViewInputs& inputs, QWidget* parent)
{
    const WorkDocKind kind = workDocKindOf(inputs.doc.kind());
    if (hasWorkDocView(kind))
        if (WorkDocView* view = workDocViewMakers().at(kind)(inputs, parent))
            return view;
    return new WorkDocStandIn(inputs, parent);
}

}  // namespace kestu
