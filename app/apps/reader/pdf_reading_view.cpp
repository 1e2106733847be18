#include "app/apps/reader/pdf_reading_view.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/apps/installed_apps.h"
#include "app/apps/reader/library.h"
#include "app/apps/reader/reader_settings.h"
#include "app/apps/reader/reader_toolbar.h"
#include "app/core/async.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/theme/live_look.h"
#include "app/theme/text_scale.h"
#include "app/theme/theme.h"
#include "app/widgets/controls.h"
#include "app/widgets/icons.h"

namespace kestu {

namespace {

constexpr int kMaxStartIndex = 1048576;

QColor mixed(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QFont railLabelFont()
{
    QFont font;
    font.setPixelSize(textPx(12));
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

PdfPageRail::PdfPageRail(std::function<void(double)> onChanged, std::function<void()> onEnd, QWidget* parent)
    : QWidget(parent)
    , _onChanged(std::move(onChanged))
    , _onEnd(std::move(onEnd))
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    for (QVariantAnimation* animation : {&_grow, &_top}) {
        animation->setDuration(kAnimationMs);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this, [this] {
            update();
            emit looksChanged();
        });
    }
    _grow.setStartValue(0.0);
    _grow.setEndValue(0.0);
    _top.setStartValue(-1.0);
    _top.setEndValue(-1.0);
    onSkinChange(this, [this] { update(); });
}

double PdfPageRail::windowHeight() const
{
    const QWidget* top = window();
    return top ? top->height() : height();
}

double PdfPageRail::thumbTopFor(double thumbHeight) const
{
    const double h = windowHeight();
    const double margin = 0.025 * h;
    const double track = h - 2 * margin;
    return margin + (track - thumbHeight) * _fraction;
}

void PdfPageRail::setValues(double fraction, QString label)
{
    _fraction = std::clamp(fraction, 0.0, 1.0);
    _label = std::move(label);
    const double grown = _grow.currentValue().toDouble();
    const double target = thumbTopFor(44 + 20 * (_dragging ? 1.0 : grown));
    const double now = _top.currentValue().toDouble();
    _top.stop();
    _top.setStartValue(now < 0 ? target : now);
    _top.setEndValue(target);
    _top.start();
    update();
    emit looksChanged();
}

QRectF PdfPageRail::thumbRect() const
{
    const double t = _grow.currentValue().toDouble();
    const double w = 5 + 9 * t;
    const double h = 44 + 20 * t;
    double top = _top.currentValue().toDouble();
    if (top < 0)
        top = thumbTopFor(h);
    // Over the trailing edge: the right one, the left one right to left.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    if (isRightToLeft())
        return QRectF(origin.x() + 3, top, w, h);
    const double right = origin.x() + width() - 3;
    return QRectF(right - w, top, w, h);
}

QRectF PdfPageRail::bubbleRect() const
{
    const QRectF thumb = thumbRect();
    const QFontMetricsF metrics(railLabelFont());
    const double w = metrics.horizontalAdvance(_label) + 16;
    const double h = metrics.height() + 8;
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    const double top = thumb.top() + thumb.height() / 2 - 13;
    if (isRightToLeft())
        return QRectF(origin.x() + 22, top, w, h);
    const double right = origin.x() + width() - 22;
    return QRectF(right - w, top, w, h);
}

void PdfPageRail::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    const QRectF thumb = thumbRect().translated(-origin);
    _lastThumbHeight = thumb.height();
    QColor rest = skin.subtext;
    rest.setAlphaF(rest.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixed(rest, skin.accent, _grow.currentValue().toDouble()));
    painter.drawRoundedRect(thumb, thumb.width() / 2, thumb.width() / 2);
}

void PdfPageRail::paintBubble(QPainter& painter, QPointF windowOrigin) const
{
    if (!_dragging)
        return;
    const KestuSkin& skin = skinOf(this);
    const QRectF box = bubbleRect().translated(-windowOrigin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(skin.hairline, 1));
    painter.setBrush(skin.surface);
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.setPen(skin.text);
    painter.setFont(railLabelFont());
    painter.drawText(box, Qt::AlignCenter, _label);
    painter.restore();
}

void PdfPageRail::setDragging(bool dragging)
{
    if (_dragging == dragging)
        return;
    _dragging = dragging;
    const double now = _grow.currentValue().toDouble();
    _grow.stop();
    _grow.setStartValue(now);
    _grow.setEndValue(dragging ? 1.0 : 0.0);
    _grow.start();
    update();
    emit looksChanged();
}

void PdfPageRail::report(double windowY)
{
    const double h = windowHeight();
    const double margin = 0.025 * h;
    const double track = h - 2 * margin;
    const double room = track - _lastThumbHeight;
    const double f = room > 0 ? std::clamp((windowY - margin - _lastThumbHeight / 2) / room, 0.0, 1.0) : 0.0;
    if (_onChanged)
        _onChanged(f);
}

void PdfPageRail::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setDragging(true);
    report(mapTo(window(), event->position().toPoint()).y());
}

void PdfPageRail::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragging)
        report(mapTo(window(), event->position().toPoint()).y());
}

void PdfPageRail::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_dragging)
        return;
    setDragging(false);
    if (_onEnd)
        _onEnd();
}

bool PdfPageRail::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty())
            return true;
        const QEventPoint& point = touch->points().front();
        const double y = mapTo(window(), point.position().toPoint()).y();
        if (point.state() == QEventPoint::Pressed) {
            setDragging(true);
            report(y);
        } else if (point.state() == QEventPoint::Released) {
            setDragging(false);
            if (_onEnd)
                _onEnd();
        } else if (_dragging) {
            report(y);
        }
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        setDragging(false);
        if (_onEnd)
            _onEnd();
        return true;
    default:
        return QWidget::event(event);
    }
}

// The rail's bubble, drawn over the pages and never in the pointer's way.
class PdfReadingView::BubbleLayer : public QWidget {
public:
    explicit BubbleLayer(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPointer<PdfPageRail> rail;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!rail)
            return;
        QPainter painter(this);
        rail->paintBubble(painter, mapTo(window(), QPoint(0, 0)));
    }
};

// What stands in for the pages: an icon, a title, a text and one action.
class PdfReadingView::Message : public QWidget {
public:
    Message(Icon icon, std::function<QString()> title, std::function<QString()> text, std::function<QString()> action,
            std::function<void()> onAction, QWidget* parent)
        : QWidget(parent)
        , _icon(icon)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(28, 28, 28, 28);
        column->setSpacing(0);
        column->addStretch();
        _iconBox = new QWidget(this);
        _iconBox->setFixedHeight(40);
        column->addWidget(_iconBox);
        column->addSpacing(14);
        auto* titleLabel = new QLabel(this);
        titleLabel->setAlignment(Qt::AlignCenter);
        titleLabel->setWordWrap(true);
        QFont titleFont = titleLabel->font();
        titleFont.setPixelSize(textPx(17));
        titleFont.setBold(true);
        titleLabel->setFont(titleFont);
        followSkinText(titleLabel, &KestuSkin::text);
        column->addWidget(titleLabel);
        column->addSpacing(8);
        auto* textLabel = new QLabel(this);
        textLabel->setAlignment(Qt::AlignCenter);
        textLabel->setWordWrap(true);
        textLabel->setTextFormat(Qt::PlainText);
        QFont textFont = textLabel->font();
        textFont.setPixelSize(textPx(13));
        textLabel->setFont(textFont);
        followSkinText(textLabel, &KestuSkin::subtext);
        column->addWidget(textLabel);
        column->addSpacing(18);
        _button = new LabelButton(QString(), textPx(15), QFont::Bold, QSize(44, 36), 12, this);
        _button->setOnTap(std::move(onAction));
        column->addWidget(_button, 0, Qt::AlignHCenter);
        column->addStretch();
        onLanguageChange(this, [this, titleLabel, textLabel, title, text, action] {
            titleLabel->setText(title());
            textLabel->setText(text());
            _button->setLabel(action());
            _title = titleLabel->text();
            _text = textLabel->text();
        });
        onSkinChange(this, [this] {
            _button->setColor(skinOf(this).accent);
            update();
        });
    }

    const QString& title() const { return _title; }
    const QString& text() const { return _text; }
    LabelButton* button() const { return _button; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF box(_iconBox->geometry());
        paintIcon(painter, _icon, box, 40, skinOf(this).subtext);
    }

private:
    Icon _icon;
    QWidget* _iconBox;
    LabelButton* _button;
    QString _title;
    QString _text;
};

PdfReadingView::PdfReadingView(Book book, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , _book(std::move(book))
    , _onClose(std::move(onClose))
{
    _page = int(std::clamp<std::int64_t>(_book.charOffset, 0, kMaxStartIndex)) + 1;
    _flipMode = readerSettings().value().pdfFlipMode;
    if (_book.path.isEmpty())
        _error = appStrings().pdfNotOnDevice();
    connect(&readerSettings(), &ChangeNotifier::changed, this, [this] { _onSettingsChanged(); });
    connect(&InstalledApps::ids(), &ChangeNotifier::changed, this, [this] { build(); });
    onSkinChange(this, [this] {
        const KestuSkin& skin = skinOf(this);
        if (_view)
            _view->setColors(skin.pageGradient.colors[0], skin.accent);
        update();
    });
    onLanguageChange(this, [this] {
        // The message of a file not here follows the language; a renderer's
        // reason stays as it came.
        if (_book.path.isEmpty() && _error) {
            _error = appStrings().pdfNotOnDevice();
            delete _message;
            _message = nullptr;
            _shows = Shows::nothing;
            build();
        }
        updateRail();
    });
    build();
}

PdfReadingView::~PdfReadingView()
{
    disconnect(&readerSettings(), nullptr, this, nullptr);
    _persist();
    // The scroll view lets go of the handle as it goes: before the handle,
    // a member, is gone.
    delete _pages;
    _pages = nullptr;
    _view = nullptr;
}

QWidget* PdfReadingView::message() const { return _message; }

bool PdfReadingView::moduleMissing() const { return !InstalledApps::has(QString::fromLatin1(kModule)); }

PdfPageView::Events PdfReadingView::viewEvents()
{
    QPointer<PdfReadingView> self(this);
    PdfPageView::Events events;
    events.onOpened = [self](int count) {
        if (!self)
            return;
        self->_pageCount = count;
        self->build();
    };
    events.onError = [self](QString error) {
        if (!self)
            return;
        self->_error = std::move(error);
        self->build();
    };
    return events;
}

void PdfReadingView::build()
{
    Shows wanted = Shows::pages;
    if (moduleMissing())
        wanted = Shows::install;
    else if (_error)
        wanted = Shows::error;

    if (wanted != _shows) {
        delete _message;
        _message = nullptr;
        if (wanted != Shows::pages) {
            delete _pages;
            _pages = nullptr;
            _view = nullptr;
            _rail = nullptr;
            _bubble = nullptr;
            delete _toolbar;
            _toolbar = nullptr;
        }
        QPointer<PdfReadingView> self(this);
        if (wanted == Shows::install) {
            _message = new Message(
                Icons::pictureAsPdf, [] { return appStrings().pdfNotInstalledTitle(); },
                [] { return appStrings().pdfNotInstalledBody(); }, [] { return appStrings().pdfGetModule(); },
                [self] {
                    auto install = [](QPointer<PdfReadingView> view) -> QCoro::Task<void> {
                        auto installing = InstalledApps::install(QString::fromLatin1(kModule));
                        co_await installing;
                        if (view)
                            view->build();
                    };
                    runLogged(install(self), QStringLiteral("reader: getting PDF support"));
                },
                this);
        } else if (wanted == Shows::error) {
            const QString text = *_error;
            _message = new Message(
                Icons::infoOutline, [] { return appStrings().pdfWouldNotOpen(); }, [text] { return text; },
                [] { return appStrings().readerBackToLibrary(); },
                [self] {
                    if (self && self->_onClose)
                        self->_onClose();
                },
                this);
        }
        if (_message)
            _message->show();
        _shows = wanted;
    }

    if (_shows == Shows::pages) {
        if (!_toolbar) {
            QPointer<PdfReadingView> self(this);
            _toolbar = new ReaderToolbar(
                _book.title,
                [self] {
                    if (self && self->_onClose)
                        self->_onClose();
                },
                {}, {}, this);
            _toolbar->show();
        }
        _toolbar->setPaper(readerSettings().value().paper);
        if (!_pages) {
            _pages = new QWidget(this);
            _pages->show();
        }
        if (_view && _viewFlips != _flipMode) {
            delete _view;
            _view = nullptr;
        }
        if (!_view) {
            const KestuSkin& skin = skinOf(this);
            QPointer<PdfReadingView> self(this);
            if (_flipMode) {
                _view = new PdfFlipView(
                    _book.path, _page,
                    [self](int step) {
                        if (self)
                            self->_goTo(self->_page + step);
                    },
                    viewEvents(), skin.pageGradient.colors[0], skin.accent, _pages);
            } else {
                _view = new PdfScrollView(
                    _book.path, _page, &_handle,
                    [self](int page) {
                        if (self)
                            self->_onPage(page);
                    },
                    viewEvents(), skin.pageGradient.colors[0], skin.accent, _pages);
            }
            _viewFlips = _flipMode;
            _view->show();
        }
        if (_pageCount > 1 && !_rail) {
            QPointer<PdfReadingView> self(this);
            _rail = new PdfPageRail(
                [self](double f) {
                    if (!self)
                        return;
                    const double span = std::max(0, self->_pageCount - 1);
                    self->_dragPosition = f * span;
                    self->updateRail();
                    self->_goTo(int(std::lround(f * span)) + 1);
                },
                [self] {
                    if (!self)
                        return;
                    self->_dragPosition.reset();
                    self->updateRail();
                },
                _pages);
            _bubble = new BubbleLayer(_pages);
            _bubble->rail = _rail;
            connect(_rail, &PdfPageRail::looksChanged, _bubble, qOverload<>(&QWidget::update));
            _rail->show();
            _bubble->show();
        } else if (_pageCount <= 1 && _rail) {
            delete _rail;
            delete _bubble;
            _rail = nullptr;
            _bubble = nullptr;
        }
        updateRail();
    }
    place();
    update();
}

void PdfReadingView::place()
{
    if (_message)
        _message->setGeometry(rect());
    int top = 0;
    if (_toolbar) {
        const int h = _toolbar->sizeHint().height();
        _toolbar->setGeometry(0, 0, width(), h);
        top = h;
    }
    if (_pages) {
        _pages->setGeometry(0, top, width(), std::max(0, height() - top));
        if (_view)
            _view->setGeometry(_pages->rect());
        if (_rail) {
            const int x = isRightToLeft() ? 0 : _pages->width() - PdfPageRail::kStripWidth;
            _rail->setGeometry(x, 0, PdfPageRail::kStripWidth, _pages->height());
            _bubble->setGeometry(_pages->rect());
            _bubble->raise();
            _rail->raise();
        }
    }
}

void PdfReadingView::resizeEvent(QResizeEvent*)
{
    place();
    updateRail();
}

void PdfReadingView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        place();
    QWidget::changeEvent(event);
}

void PdfReadingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = _shows == Shows::pages ? paperColours(readerSettings().value().paper).background
                                                     : skinOf(this).main;
    painter.fillRect(rect(), background);
}

void PdfReadingView::_onSettingsChanged()
{
    const bool flip = readerSettings().value().pdfFlipMode;
    _flipMode = flip;
    build();
}

void PdfReadingView::_goTo(int page)
{
    const int p = std::clamp(page, 1, std::max(_pageCount, 1));
    if (p == _page && !_flipMode)
        return;
    _page = p;
    _persist();
    _handle.jumpToPage(p);
    if (auto* flip = qobject_cast<PdfFlipView*>(_view))
        flip->setPage(p);
    updateRail();
}

void PdfReadingView::_onPage(int page)
{
    _page = page;
    _persist();
    updateRail();
}

void PdfReadingView::_persist()
{
    if (_pageCount <= 0)
        return;
    runLogged(Library::saveProgress(_book.id, _page - 1, _pageCount), QStringLiteral("reader: saving the page"));
}

void PdfReadingView::updateRail()
{
    if (!_rail)
        return;
    const double span = std::max(1, _pageCount - 1);
    const double at = _dragPosition.value_or(_page - 1);
    const int shown = _dragPosition ? int(std::lround(*_dragPosition)) : _page - 1;
    _rail->setValues(at / span, appStrings().pdfPageOf(shown + 1, _pageCount));
}

}  // namespace kestu
