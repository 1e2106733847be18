/*
 * Shows the reading options as a modal sheet: a row of paper swatches and two switches inside a
 * scroll area that is sized to its content. Controls don't keep the choice themselves. A tap calls
 * a setter of the reader settings, which publishes the new value in readerSettings(), and the
 * swatches and the sheet listen to that notifier to redraw the ring and move the switches. Texts
 * are filled in by the language callbacks, after which the sheet measures its height again.
 */
#include "app/apps/reader/reader_options.h"

#include <algorithm>
#include <array>

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/reader/reader_settings.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/widgets/pressable.h"
#include "app/widgets/settings_controls.h"
#include "app/widgets/window_modal.h"

namespace kestu {

namespace {

// The order of the swatches along the row. A paper left out here can't be chosen in the sheet.
constexpr std::array<ReaderPaper, 4> kOptionPapers{ReaderPaper::paper, ReaderPaper::white, ReaderPaper::sepia,
                                                   ReaderPaper::night};

// One paper to choose: its background with its name in its ink; the current
// one ringed in the accent tone.
class PaperSwatch : public Pressable {
public:
    PaperSwatch(ReaderPaper paper, QWidget* parent)
        : Pressable(parent)
        , _paper(paper)
    {
        // The stored name, not the label, so it stays the same in every language.
        setObjectName(paperName(paper));
        setBorderRadius(10);
        setFixedHeight(62);
        setMinimumWidth(56);
        // The tap only publishes and stores the paper. The ring moves because each swatch repaints
        // on the notifier's change, the one losing the ring included.
        setOnTap([paper] { runLogged(setReaderPaper(paper), QStringLiteral("reader: paper")); });
        connect(&readerSettings(), &ChangeNotifier::changed, this, [this] { update(); });
        onSkinChange(this, [this] { update(); });
        onLanguageChange(this, [this] {
            // The label from paperColours() is in the language of the moment of the call, so it
            // has to be fetched again.
            setAccessibleName(paperColours(_paper).label);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const KestuSkin& skin = skinOf(this);
        const ReaderPaperColours colours = paperColours(_paper);
        const bool current = readerSettings().value().paper == _paper;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the pen's width, since a stroke is centred on its path: the 2 pixel ring is inset
        // by 1 and the 1 pixel hairline by 0.5, so neither is cut off at the widget's edge.
        const double inset = current ? 1.0 : 0.5;
        painter.setPen(current ? QPen(skin.accent, 2) : QPen(skin.hairline, 1));
        painter.setBrush(colours.background);
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
        QFont font = painter.font();
        font.setPixelSize(textPx(11));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(colours.ink);
        // The 4 pixels kept free on both sides are the 8 taken off the eliding width. At the
        // minimum width of 56 the label has 48 pixels.
        painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter,
                         painter.fontMetrics().elidedText(colours.label, Qt::ElideRight, width() - 8));
        // Qt allows one active painter on a widget, so this one must end before the base class
        // paints on top.
        painter.end();
        Pressable::paintEvent(event);
    }

private:
    ReaderPaper _paper;
};

// A hairline across the sheet.
class OptionsDivider : public QWidget {
public:
    explicit OptionsDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        followSkin(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), skinOf(this).hairline);
    }
};

// The sheet itself. Its switches are created from the current settings and afterwards follow the
// notifier, so a change made elsewhere while the sheet is open shows up too.
class ReaderOptionsSheet : public WindowModal {
public:
    explicit ReaderOptionsSheet(QWidget* window)
        : WindowModal(window, {true, 560, 16}, 0)
    {
        setObjectName(QStringLiteral("readerOptions"));
        auto* frame = new QVBoxLayout(card());
        frame->setContentsMargins(0, 0, 0, 0);
        _scroll = new QScrollArea(card());
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->viewport()->setAutoFillBackground(false);
        frame->addWidget(_scroll);

        _body = new QWidget;
        _body->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(_body);
        column->setContentsMargins(20, 18, 20, 18);
        column->setSpacing(12);
        auto* section = new QLabel(_body);
        QFont sectionFont = section->font();
        sectionFont.setPixelSize(textPx(12));
        sectionFont.setBold(true);
        section->setFont(sectionFont);
        followSkinText(section, &KestuSkin::subtext);
        column->addWidget(section);
        auto* swatches = new QHBoxLayout;
        swatches->setSpacing(10);
        for (ReaderPaper paper : kOptionPapers)
            swatches->addWidget(new PaperSwatch(paper, _body), 1);
        column->addLayout(swatches);
        column->addWidget(new OptionsDivider(_body));
        const ReaderSettings& now = readerSettings().value();
        // Both rows start with empty texts; the language callback below supplies the titles and
        // hints.
        _flip = new SwitchRow(QString(), QString(), now.pdfFlipMode,
                              [](bool on) { runLogged(setPdfFlipMode(on), QStringLiteral("reader: page turning")); },
                              _body);
        _flip->setObjectName(QStringLiteral("turnPdfPages"));
        _dim = new SwitchRow(QString(), QString(), now.brightnessDrag,
                             [](bool on) { runLogged(setBrightnessDrag(on), QStringLiteral("reader: slide to dim")); },
                             _body);
        _dim->setObjectName(QStringLiteral("slideToDim"));
        column->addWidget(_flip);
        column->addWidget(_dim);
        // Set once the column is filled. The scroll area owns the body from here on.
        _scroll->setWidget(_body);

        onLanguageChange(this, [this, section] {
            const AppLocalizations& s = appStrings();
            section->setText(s.readerPageSection());
            _flip->setTitle(s.readerTurnPdfPages());
            _flip->setSubtitle(s.readerTurnPdfPagesHint());
            _dim->setTitle(s.readerSlideToDim());
            _dim->setSubtitle(s.readerSlideToDimHint());
            // Texts of another language can wrap onto a different number of lines, which changes
            // the height wanted.
            fit();
        });
        onSkinChange(this, [this] { update(); });
        connect(&readerSettings(), &ChangeNotifier::changed, this, [this] {
            _flip->setValue(readerSettings().value().pdfFlipMode);
            _dim->setValue(readerSettings().value().brightnessDrag);
        });
        open();
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The height limit is a share of the window's height, so it has to be worked out again at
        // each new size.
        fit();
        WindowModal::resizeEvent(event);
    }

private:
    // As tall as its content, at most 80% of the window; it scrolls beyond.
    void fit()
    {
        // The same 560 that is given to WindowModal in the constructor, so the content is measured
        // for the width limit used there.
        const int width = std::min(this->width(), 560);
        const int wanted = _body->layout()->heightForWidth(width);
        // heightForWidth() gives -1 when nothing in the layout depends on the width, and then the
        // size hint serves. In a window 800 high the limit is 640: content of 500 gets 500, and
        // content of 700 gets 640 and scrolls.
        const int content = wanted > 0 ? wanted : _body->sizeHint().height();
        _scroll->setFixedHeight(std::max(0, std::min(content, int(this->height() * 0.8))));
    }

    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    SwitchRow* _flip = nullptr;
    SwitchRow* _dim = nullptr;
};

}  // namespace

// Uses the whole window, so the caller may pass any widget inside it, as the toolbar does with
// itself.
QWidget* showReaderOptions(QWidget* context) { return new ReaderOptionsSheet(context->window()); }

}  // namespace kestu
