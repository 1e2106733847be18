#include "app/screens/auth_flow.h"

#include <map>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "app/core/clock.h"
#include "app/core/locale.h"
#include "app/l10n/app_localizations.h"
#include "app/net/api_accounts.h"
#include "app/net/config.h"
#include "app/net/google_auth.h"
#include "app/net/session.h"
#include "app/text/handle_input.h"
#include "app/text/text_patterns.h"
#include "app/theme/theme.h"
#include "app/widgets/brand.h"
#include "app/widgets/controls.h"
#include "app/widgets/link_opener.h"
#include "app/widgets/skeuomorphic.h"
#include "app/widgets/toast.h"

namespace kestu {

namespace {

int fadeMs = 220;
constexpr int kColumnWidth = 356;
// Room around each screen for the glow of its buttons, which the screen
// would otherwise cut off.
constexpr int kGlowRoom = 16;
constexpr int kMinUsername = 5;
constexpr int kMinPassword = 6;
constexpr int kMinCode = 4;

const AppLocalizations& strings(const QWidget* widget) { return AppLocalizations::of(widget); }

QColor errorRed(const KestuSkin& skin) { return skin.danger.isValid() ? skin.danger : QColor(0xe5, 0x48, 0x4d); }

QColor okGreen(const KestuSkin& skin) { return skin.success.isValid() ? skin.success : QColor(0x3f, 0xb9, 0x50); }

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, int pixelSize, bool bold, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

// The consent sentence: plain text with two links. A press on a link opens
// it; a press anywhere else toggles the box.
class ConsentText : public QWidget {
public:
    ConsentText(std::function<void()> toggle, std::function<void(const QString&)> open, QWidget* parent)
        : QWidget(parent)
        , _toggle(std::move(toggle))
        , _open(std::move(open))
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        _document.setDocumentMargin(0);
        setCursor(Qt::PointingHandCursor);
    }

    void set(const QStringList& parts, const QColor& text, const QColor& accent, bool enabled)
    {
        QFont font = this->font();
        font.setPixelSize(13);
        _document.setDefaultFont(font);
        const auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
        const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>");
        const QString html =
            QStringLiteral("<span style=\"color:%1\">").arg(text.name()) + esc(parts.value(0)) +
            link.arg(QStringLiteral("/terms"), accent.name(), esc(parts.value(1))) + esc(parts.value(2)) +
            link.arg(QStringLiteral("/privacy"), accent.name(), esc(parts.value(3))) + QStringLiteral("</span>");
        _enabled = enabled;
        if (html != _html) {
            _html = html;
            _document.setHtml(html);
            updateGeometry();
        }
        update();
    }
    QString plainText() const { return _document.toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        _document.setTextWidth(width);
        return int(std::ceil(_document.size().height()));
    }
    QSize sizeHint() const override { return {kColumnWidth - 40, heightForWidth(kColumnWidth - 40)}; }

    // What a press at `point` does: the link's path, or empty for a toggle.
    QString linkAt(const QPointF& point) const
    {
        _document.setTextWidth(width());
        return _document.documentLayout()->anchorAt(point);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (!_enabled)
            p.setOpacity(0.4);
        _document.setTextWidth(width());
        _document.drawContents(&p);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!_enabled || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        const QString link = linkAt(event->position());
        if (link.isEmpty())
            _toggle();
        else
            _open(link);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<void()> _toggle;
    std::function<void(const QString&)> _open;
    mutable QTextDocument _document;
    QString _html;
    bool _enabled = true;
};

// The full-width Google button: a "G" and the label on the panel look.
class ProviderButton : public Pressable {
public:
    explicit ProviderButton(QWidget* parent)
        : Pressable(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(50);
    }
    void setLabel(const QString& label)
    {
        _label = label;
        update();
    }
    QString label() const { return _label; }

protected:
    double shapeRadius() const override { return skinOf(this).radius; }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(skin.hairline, 1));
        p.setBrush(skin.panel);
        p.drawRoundedRect(body, skin.radius, skin.radius);

        QFont labelFont = font();
        labelFont.setPixelSize(15);
        labelFont.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(labelFont);
        const int badge = 24;
        const int gap = 12;
        const int total = badge + gap + metrics.horizontalAdvance(_label);
        const double left = std::max(12.0, (width() - total) / 2.0);
        // Laid out left to right, then mirrored as a whole in Arabic: the
        // badge leads the label in either direction.
        const QRectF circle = visual(QRectF(left, (height() - badge) / 2.0, badge, badge));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Qt::white));
        p.drawEllipse(circle);
        QFont g = font();
        g.setPixelSize(15);
        g.setBold(true);
        p.setFont(g);
        p.setPen(QColor(0x42, 0x85, 0xf4));
        p.drawText(circle, Qt::AlignCenter, QStringLiteral("G"));
        p.setFont(labelFont);
        p.setPen(skin.text);
        const double room = width() - (left + badge) - gap - 12;
        p.drawText(visual(QRectF(left + badge + gap, 0, room, height())), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(_label, Qt::ElideRight, int(room)));
    }

private:
    QRectF visual(const QRectF& r) const
    {
        return isRightToLeft() ? QRectF(width() - r.right(), r.top(), r.width(), r.height()) : r;
    }

    QString _label;
};

// The language button of the welcome screen: a translate icon and a name.
class LanguageButton : public Pressable {
public:
    explicit LanguageButton(QWidget* parent)
        : Pressable(parent)
    {
        setBorderRadius(18);
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void setLabel(const QString& label)
    {
        _label = label;
        updateGeometry();
        update();
    }
    QString label() const { return _label; }
    QSize sizeHint() const override { return {QFontMetrics(labelFont()).horizontalAdvance(_label) + 54, 36}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon leads the name, on the right in Arabic.
        const bool rtl = isRightToLeft();
        paintIcon(p, Icons::translate, QRectF(rtl ? width() - 32 : 12, 0, 20, height()), 18, skin.subtext);
        p.setFont(labelFont());
        p.setPen(skin.subtext);
        p.drawText(QRectF(rtl ? 8 : 38, 0, width() - 46, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    }

private:
    QFont labelFont() const
    {
        QFont font = this->font();
        font.setPixelSize(14);
        return font;
    }
    QString _label;
};

// The server error box: the text in a rounded, red-tinted box.
class ErrorBox : public QWidget {
public:
    explicit ErrorBox(QWidget* parent)
        : QWidget(parent)
        , _label(makeLabel(this, 13, false, Qt::AlignLeft | Qt::AlignVCenter))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->addWidget(_label);
        _label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    void setText(const QString& text)
    {
        _label->setText(text);
        setVisible(!text.isEmpty());
        setTextColor(_label, errorRed(skinOf(this)).lighter(skinOf(this).dark ? 130 : 90));
    }
    QString text() const { return _label->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = errorRed(skin);
        fill.setAlphaF(0.14);
        QColor edge = errorRed(skin);
        edge.setAlphaF(0.45);
        p.setPen(QPen(edge, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QLabel* _label;
};

// The tick of the chosen row, in the accent tone.
class TickMark : public QWidget {
public:
    explicit TickMark(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("tick"));
        setFixedSize(24, 24);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, Icons::check, rect(), 22, skinOf(this).accentText);
    }
};

// The language picker: a sheet with rounded top corners over a scrim.
class LanguageSheet : public QWidget {
public:
    LanguageSheet(QWidget* parent, std::function<void()> closed)
        : QWidget(parent)
        , _closed(std::move(closed))
    {
        setAttribute(Qt::WA_StyledBackground, false);
        _panel = new QWidget(this);
        // Rows keep their height; a window too small for all of them scrolls.
        auto* outer = new QVBoxLayout(_panel);
        outer->setContentsMargins(0, 0, 0, 0);
        _scroll = new QScrollArea(_panel);
        _scroll->setObjectName(QStringLiteral("languageScroll"));
        _scroll->setFrameShape(QFrame::NoFrame);
        _scroll->setWidgetResizable(true);
        _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scroll->viewport()->setAutoFillBackground(false);
        _list = new QWidget;
        _list->setAutoFillBackground(false);
        auto* layout = new QVBoxLayout(_list);
        layout->setContentsMargins(12, 16, 12, 16);
        layout->setSpacing(2);
        const auto& chosen = localeNotifier().value();
        addRow(layout, strings(this).languageSystem(), !chosen, std::nullopt);
        for (const Locale& locale : AppLocalizations::supportedLocales()) {
            const QString code = locale.languageCode;
            const QString name = languageEndonyms().value(code, code);
            addRow(layout, name, chosen && chosen->languageCode == code, Locale{code, {}, {}});
        }
        _scroll->setWidget(_list);
        outer->addWidget(_scroll);
        layoutPanel();
    }

    int rowCount() const { return int(_rows.size()); }

protected:
    void resizeEvent(QResizeEvent*) override { layoutPanel(); }
    void paintEvent(QPaintEvent*) override
    {
        const KestuSkin& skin = skinOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
        const QRectF panel = _panel->geometry();
        QPainterPath path;
        const double r = 20;
        path.moveTo(panel.left(), panel.bottom() + 1);
        path.lineTo(panel.left(), panel.top() + r);
        path.quadTo(panel.topLeft(), QPointF(panel.left() + r, panel.top()));
        path.lineTo(panel.right() - r, panel.top());
        path.quadTo(panel.topRight(), QPointF(panel.right(), panel.top() + r));
        path.lineTo(panel.right(), panel.bottom() + 1);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(skin.panel);
        p.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!_panel->geometry().contains(event->position().toPoint()))
            close();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    void addRow(QVBoxLayout* layout, const QString& name, bool ticked, std::optional<Locale> locale)
    {
        auto* row = new Pressable(_list);
        row->setObjectName(locale ? locale->languageCode : QStringLiteral("system"));
        row->setBorderRadius(10);
        row->setFixedHeight(44);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 0, 14, 0);
        auto* label = makeLabel(row, 15, ticked, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setText(name);
        setTextColor(label, skinOf(this).text);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(label, 1);
        if (ticked)
            line->addWidget(new TickMark(row));
        row->setOnTap([this, locale] {
            kestu::setLocale(locale);
            close();
        });
        layout->addWidget(row);
        _rows.push_back(row);
    }
    void layoutPanel()
    {
        const int width = std::min(this->width(), 480);
        const int height = std::max(0, std::min(_list->sizeHint().height(), this->height() - 40));
        _panel->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
    }
    void close()
    {
        hide();
        deleteLater();
        if (_closed)
            _closed();
    }

    std::function<void()> _closed;
    QWidget* _panel;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    std::vector<Pressable*> _rows;
};

// A Google sign-in up to the server's answer: none when the user cancelled
// in the browser.
struct GoogleSignIn {
    QString idToken;
    bool needsUsername = false;
};

QCoro::Task<std::optional<GoogleSignIn>> signInWithGoogle()
{
    auto asking = googleSignInIdToken();
    const std::optional<QString> idToken = co_await asking;
    if (!idToken)
        co_return std::nullopt;
    auto signingIn = session().loginWithGoogle(*idToken);
    const bool needsUsername = co_await signingIn;
    co_return GoogleSignIn{*idToken, needsUsername};
}

}  // namespace

bool looksLikeEmail(const QString& text)
{
    // White space as everywhere in the program, Unicode blanks included.
    static const QRegularExpression pattern = markup::compilePattern(
        QStringLiteral("^[^@" KESTU_SPACE_SET "]+@[^@" KESTU_SPACE_SET "]+\\.[^@" KESTU_SPACE_SET "]+\\z"));
    return pattern.match(text).hasMatch();
}

void AuthFlow::setFadeDuration(int ms) { fadeMs = ms; }

// One screen: its widget and its named controls.
struct AuthFlow::Page {
    Screen screen;
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
    std::map<QString, QWidget*> controls;
};

AuthFlow::AuthFlow(std::function<void()> onAuthed, QWidget* parent)
    : QWidget(parent)
    , _onAuthed(std::move(onAuthed))
    , _nickTimer(std::make_unique<Timer>())
    , _resendCooldown(std::make_unique<Timer>())
{
    build();
    connect(&skinNotifier(), &SkinNotifier::currentChanged, this, [this] { refresh(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { refresh(); });
    refresh();
}

AuthFlow::~AuthFlow()
{
    _nickTimer->stop();
    _resendCooldown->stop();
}

// --- building ---

void AuthFlow::build()
{
    setAutoFillBackground(false);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);

    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(20 - kGlowRoom, 24, 20 - kGlowRoom, 24);
    _column = new QWidget(holder);
    _column->setMaximumWidth(kColumnWidth + 2 * kGlowRoom);
    _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(0);
    centre->addWidget(_column, 1);
    centre->addStretch(0);

    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto* logo = new AuthLogo(_column);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    _wordmark = makeLabel(_column, 34, true, Qt::AlignHCenter);
    _wordmark->setText(QStringLiteral("Velk"));
    column->addSpacing(8);
    column->addWidget(_wordmark);
    column->addSpacing(24);
    _refreshers.push_back([this] {
        _wordmark->setVisible(_screen != Screen::welcome);
        setTextColor(_wordmark, skinOf(this).text);
    });

    auto* pages = new QWidget(_column);
    _pages = new QVBoxLayout(pages);
    _pages->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pages);

    auto* cancel = new TextButton(_column, kColumnWidth);
    cancel->setObjectName(QStringLiteral("cancel"));
    _cancelButton = cancel;
    column->addSpacing(12);
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto* arrow = new IconButton(Icons::arrowBack, 40, this);
    arrow->setObjectName(QStringLiteral("backArrow"));
    arrow->move(12, 12);
    _backArrow = arrow;
    _refreshers.push_back([this, cancel, arrow] {
        const bool adding = session().addingAccount() && !session().accounts().empty();
        cancel->setText(strings(this).accountAddCancel());
        cancel->setVisible(adding);
        arrow->setVisible(adding);
        arrow->setToolTip(strings(this).accountAddCancel());
        arrow->raise();
        const auto action = _busy ? Pressable::Callback() : [this] { cancelAdding(); };
        cancel->setOnTap(action);
        arrow->setOnTap(action);
    });

    _scroll->setWidget(holder);
    // The page's backdrop shows through (setWidget turns filling on).
    holder->setAutoFillBackground(false);

    const auto t = [this]() -> const AppLocalizations& { return strings(this); };

    // welcome
    {
        Page& page = addPage(Screen::welcome, {}, {});
        auto* logIn = new GlossyButton(QString(), {}, true, 0.8, {}, page.widget);
        auto* reg = new GlossyButton(QString(), {}, false, 0.8, {}, page.widget);
        page.controls[QStringLiteral("logIn")] = logIn;
        page.controls[QStringLiteral("register")] = reg;
        page.layout->addWidget(logIn);
        page.layout->addSpacing(12);
        page.layout->addWidget(reg);

        auto* divider = new QWidget(page.widget);
        auto* line = new QHBoxLayout(divider);
        line->setContentsMargins(0, 14, 0, 14);
        auto* left = new QFrame(divider);
        auto* right = new QFrame(divider);
        for (QFrame* rule : {left, right}) {
            rule->setFixedHeight(1);
            rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            rule->setAutoFillBackground(true);
        }
        auto* orText = makeLabel(divider, 13, false, Qt::AlignCenter);
        orText->setWordWrap(false);
        line->addWidget(left, 1);
        line->addSpacing(12);
        line->addWidget(orText);
        line->addSpacing(12);
        line->addWidget(right, 1);
        page.layout->addWidget(divider);

        auto* google = new ProviderButton(page.widget);
        page.controls[QStringLiteral("google")] = google;
        page.layout->addWidget(google);
        page.layout->addSpacing(12);
        addServerError(page);
        auto* spinner = new Spinner(22, page.widget);
        page.layout->addWidget(spinner);
        auto* language = new LanguageButton(page.widget);
        page.controls[QStringLiteral("language")] = language;
        page.layout->addSpacing(8);
        page.layout->addWidget(language, 0, Qt::AlignHCenter);

        _refreshers.push_back([this, t, logIn, reg, google, spinner, language, left, right, orText] {
            const KestuSkin& skin = skinOf(this);
            logIn->setLabel(t().authLogIn());
            reg->setLabel(t().authRegister());
            logIn->setOnTap(_busy ? Pressable::Callback() : [this] { go(Screen::login); });
            reg->setOnTap(_busy ? Pressable::Callback() : [this] { go(Screen::registration); });
            google->setLabel(t().authContinueGoogle());
            google->setOnTap(_busy ? Pressable::Callback() : [this] { doGoogle(); });
            orText->setText(t().authOr());
            setTextColor(orText, skin.subtext);
            for (QFrame* rule : {left, right}) {
                QPalette palette = rule->palette();
                palette.setColor(QPalette::Window, skin.hairline);
                rule->setPalette(palette);
            }
            spinner->setVisible(_busy);
            const auto& chosen = localeNotifier().value();
            QString name = t().languageSystem();
            if (chosen)
                name = languageEndonyms().value(chosen->languageCode, chosen->languageCode);
            language->setLabel(name);
            language->setOnTap(_busy ? Pressable::Callback() : [this] { openLanguagePicker(); });
        });
    }

    // login
    {
        Page& page = addPage(
            Screen::login, [t] { return t().authLogIn(); }, [this] { go(Screen::welcome); });
        addField(
            page, Field::loginUsername, [](const AuthFlow& f) { return strings(&f).authUsernameField(); }, false,
            std::nullopt, false, [this] { field(Field::loginPassword)->lineEdit()->setFocus(); });
        addError(page, &AuthFlow::_usernameError);
        addField(
            page, Field::loginPassword, [](const AuthFlow& f) { return strings(&f).authPassword(); }, true,
            std::nullopt, false, [this] { doLogin(); });
        addError(page, &AuthFlow::_passwordError);
        addTextButton(
            page, QStringLiteral("forgot"), [t] { return t().authForgot(); }, [this] { forgotPassword(); },
            Qt::AlignRight);
        addServerError(page);
        addSubmit(
            page, [t] { return t().authLogIn(); }, [this] { doLogin(); });
        addTextButton(
            page, QStringLiteral("codeLogin"), [t] { return t().authCodeLogin(); }, [this] { openCodeLogin(); },
            Qt::AlignHCenter);
    }

    // codeLogin
    {
        Page& page = addPage(
            Screen::codeLogin, [t] { return t().authCodeLogin(); }, [this] { go(Screen::login); });
        auto* note = makeLabel(page.widget, 14, false, Qt::AlignHCenter);
        page.layout->addWidget(note);
        page.layout->addSpacing(12);
        _refreshers.push_back([this, t, note] {
            note->setText(_codeSent ? t().authCodeSent() : t().authCodeHint());
            setTextColor(note, skinOf(this).subtext);
        });
        addField(
            page, Field::codeUsername, [](const AuthFlow& f) { return strings(&f).authUsernameField(); }, false,
            std::nullopt, false,
            [this] {
                if (_codeSent)
                    doCodeLogin();
                else
                    doSendCode();
            });
        addError(page, &AuthFlow::_usernameError);
        InsetField* code = addField(
            page, Field::code, [](const AuthFlow& f) { return strings(&f).authCodeField(); }, false,
            KeyboardType::number, false, [this] { doCodeLogin(); });
        _refreshers.push_back([this, code] {
            code->setVisible(_codeSent);
            field(Field::codeUsername)->setEnabledInput(!_busy && !_codeSent);
        });
        addServerError(page);
        addSubmit(
            page, [this, t] { return _codeSent ? t().authLogIn() : t().authCodeSend(); },
            [this] {
                if (_codeSent)
                    doCodeLogin();
                else
                    doSendCode();
            });
        QWidget* again = addTextButton(
            page, QStringLiteral("sendAgain"), [t] { return t().authCodeSend(); }, [this] { sendCodeAgain(); },
            Qt::AlignHCenter);
        _refreshers.push_back([this, again] { again->setVisible(_codeSent); });
    }

    // register
    {
        Page& page = addPage(
            Screen::registration, [t] { return t().authCreateAccount(); }, [this] { go(Screen::welcome); });
        addField(
            page, Field::registerEmail, [](const AuthFlow& f) { return strings(&f).authEmail(); }, false,
            KeyboardType::email, false, [this] { goCredentials(); });
        addError(page, &AuthFlow::_emailError);
        addServerError(page);
        addSubmit(
            page, [t] { return t().authNext(); }, [this] { goCredentials(); });
    }

    // credentials
    {
        Page& page = addPage(
            Screen::credentials, [t] { return t().authChooseLogin(); }, [this] { go(Screen::registration); });
        addField(
            page, Field::registerUsername, [](const AuthFlow& f) { return strings(&f).authUsernameHandle(); }, false,
            std::nullopt, true, [this] { field(Field::registerPassword)->lineEdit()->setFocus(); });
        addError(page, &AuthFlow::_usernameError);
        addField(
            page, Field::registerPassword, [](const AuthFlow& f) { return strings(&f).authPassword(); }, true,
            std::nullopt, false, [this] { field(Field::registerRepeat)->lineEdit()->setFocus(); });
        addError(page, &AuthFlow::_passwordError);
        addField(
            page, Field::registerRepeat, [](const AuthFlow& f) { return strings(&f).authRepeatPassword(); }, true,
            std::nullopt, false, [this] { doRegister(); });
        addError(page, &AuthFlow::_repeatError);
        addServerError(page);
        addConsent(page);
        addSubmit(
            page, [t] { return t().authCreateAccount(); }, [this] { doRegister(); });
    }

    // verify
    {
        Page& page = addPage(
            Screen::verify, [t] { return t().authVerifyEmail(); }, [this] { go(Screen::welcome); });
        auto* body = makeLabel(page.widget, 14, false, Qt::AlignLeft);
        page.layout->addWidget(body);
        page.layout->addSpacing(12);
        _refreshers.push_back([this, t, body] {
            body->setText(t().authVerifyBody(trimmed(Field::registerEmail)));
            setTextColor(body, skinOf(this).subtext);
        });
        addField(
            page, Field::verificationCode, [](const AuthFlow& f) { return strings(&f).authVerifyCodeHint(); }, false,
            KeyboardType::number, false, [this] { doVerify(); });
        addServerError(page);
        addSubmit(
            page, [t] { return t().authVerify(); }, [this] { doVerify(); });
        QWidget* again = addTextButton(
            page, QStringLiteral("resend"), [t] { return t().authResend(); }, [this] { resend(); }, Qt::AlignHCenter);
        _refreshers.push_back([this, again] {
            static_cast<TextButton*>(again)->setOnTap(resendAllowed() ? Pressable::Callback([this] { resend(); })
                                                                      : Pressable::Callback());
        });
    }

    // googleUsername
    {
        Page& page = addPage(
            Screen::googleUsername, [t] { return t().authCreateNickname(); }, [this] { go(Screen::welcome); });
        auto* body = makeLabel(page.widget, 14, false, Qt::AlignLeft);
        page.layout->addWidget(body);
        page.layout->addSpacing(12);
        addField(
            page, Field::googleNickname, [](const AuthFlow& f) { return strings(&f).authNicknameHint(); }, false,
            std::nullopt, true, [this] { doGoogleUsername(); });
        auto* status = makeLabel(page.widget, 13, false, Qt::AlignLeft);
        status->setObjectName(QStringLiteral("nickStatus"));
        status->setContentsMargins(6, 0, 6, 4);
        page.layout->addWidget(status);
        _refreshers.push_back([this, t, body, status] {
            const KestuSkin& skin = skinOf(this);
            body->setText(t().authNicknameBody());
            setTextColor(body, skin.subtext);
            switch (_nickStatus) {
            case NickStatus::none:
                status->clear();
                break;
            case NickStatus::checking:
                status->setText(t().authChecking());
                setTextColor(status, skin.subtext);
                break;
            case NickStatus::available:
                status->setText(t().authAvailable());
                setTextColor(status, okGreen(skin));
                break;
            case NickStatus::taken:
                status->setText(t().authTaken());
                setTextColor(status, errorRed(skin));
                break;
            }
            status->setVisible(_nickStatus != NickStatus::none);
        });
        addError(page, &AuthFlow::_usernameError);
        addServerError(page);
        addConsent(page);
        addSubmit(
            page, [t] { return t().commonContinue(); }, [this] { doGoogleUsername(); });
    }

    for (auto& page : _screens)
        page->widget->setVisible(page->screen == _screen);
}

AuthFlow::Page& AuthFlow::addPage(Screen screen, const std::function<QString()>& title, std::function<void()> back)
{
    auto page = std::make_unique<Page>();
    page->screen = screen;
    page->widget = new QWidget(_pages->parentWidget());
    page->widget->setObjectName(QStringLiteral("page%1").arg(int(screen)));
    page->layout = new QVBoxLayout(page->widget);
    page->layout->setContentsMargins(kGlowRoom, 0, kGlowRoom, kGlowRoom);
    page->layout->setSpacing(0);
    _pages->addWidget(page->widget);
    if (title) {
        // The back row: only the chevron reacts.
        auto* row = new QWidget(page->widget);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* chevron = new IconButton(Icons::chevronLeft, 40, row);
        chevron->setObjectName(QStringLiteral("back"));
        auto* caption = makeLabel(row, 20, true, Qt::AlignLeft | Qt::AlignVCenter);
        line->addWidget(chevron);
        line->addWidget(caption, 1);
        page->layout->addWidget(row);
        page->layout->addSpacing(16);
        page->controls[QStringLiteral("back")] = chevron;
        _refreshers.push_back([this, chevron, caption, title, back] {
            caption->setText(title());
            setTextColor(caption, skinOf(this).text);
            chevron->setOnTap(_busy ? Pressable::Callback() : back);
        });
    }
    _screens.push_back(std::move(page));
    return *_screens.back();
}

InsetField* AuthFlow::addField(Page& page, Field which, QString (*hint)(const AuthFlow&), bool obscured,
                               std::optional<KeyboardType> keyboard, bool handle, std::function<void()> submit)
{
    InsetField::Options options;
    options.obscure = obscured;
    options.autocorrect = false;
    if (keyboard)
        options.keyboardType = *keyboard;
    if (handle)
        options.inputFormatters = handleFormatters();
    options.onSubmitted = [this, submit](const QString&) {
        if (!_busy)
            submit();
    };
    if (which == Field::googleNickname)
        options.onChanged = [this](const QString& text) { onNickChanged(text); };

    QWidget* trailing = nullptr;
    if (which == Field::registerPassword || which == Field::registerRepeat) {
        auto* eye = new IconButton(Icons::visibilityOff, 36, nullptr);
        eye->setObjectName(which == Field::registerPassword ? QStringLiteral("eye") : QStringLiteral("eyeRepeat"));
        trailing = eye;
        page.controls[eye->objectName()] = eye;
        _refreshers.push_back([this, eye] {
            eye->setIcon(_obscure ? Icons::visibilityOff : Icons::visibility);
            eye->setOnTap([this] { toggleObscure(); });
        });
    }
    options.trailing = trailing;

    auto* input = new InsetField(std::move(options), page.widget);
    input->setObjectName(QStringLiteral("field%1").arg(int(which)));
    connect(input->lineEdit(), &QLineEdit::textEdited, this, [this, input] { _lastEdited = input; });
    if (_fields.size() <= std::size_t(which))
        _fields.resize(std::size_t(which) + 1, nullptr);
    _fields[std::size_t(which)] = input;
    page.layout->addWidget(input);
    page.layout->addSpacing(6);
    _refreshers.push_back([this, input, hint, which] {
        input->lineEdit()->setPlaceholderText(hint(*this));
        if (which == Field::registerPassword || which == Field::registerRepeat)
            input->setObscure(_obscure);
        if (which != Field::codeUsername)
            input->setEnabledInput(!_busy);
    });
    return input;
}

void AuthFlow::addError(Page& page, QString AuthFlow::*error)
{
    auto* label = makeLabel(page.widget, 12, false, Qt::AlignLeft);
    label->setContentsMargins(6, 0, 6, 4);
    page.layout->addWidget(label);
    page.layout->addSpacing(6);
    _refreshers.push_back([this, label, error] {
        label->setText(this->*error);
        label->setVisible(!(this->*error).isEmpty());
        setTextColor(label, errorRed(skinOf(this)));
    });
}

void AuthFlow::addServerError(Page& page)
{
    auto* box = new ErrorBox(page.widget);
    box->setObjectName(QStringLiteral("serverError"));
    page.layout->addWidget(box);
    page.layout->addSpacing(12);
    _refreshers.push_back([this, box] { box->setText(_serverError); });
}

void AuthFlow::addSubmit(Page& page, const std::function<QString()>& label, std::function<void()> action)
{
    auto* button = new GlossyButton(QString(), {}, true, 0.8, {}, page.widget);
    button->setObjectName(QStringLiteral("submit"));
    auto* spinner = new Spinner(28, page.widget);
    page.layout->addWidget(button);
    page.layout->addWidget(spinner);
    page.layout->addSpacing(8);
    page.controls[QStringLiteral("submit")] = button;
    _refreshers.push_back([this, button, spinner, label, action] {
        button->setLabel(label());
        button->setOnTap(_busy ? Pressable::Callback() : action);
        button->setVisible(!_busy);
        spinner->setVisible(_busy);
    });
}

void AuthFlow::addConsent(Page& page)
{
    auto* row = new QWidget(page.widget);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(10);
    auto* box = new CheckBox(row);
    box->setObjectName(QStringLiteral("consent"));
    auto* text = new ConsentText([this] { toggleConsent(); }, [this](const QString& path) { openDoc(path); }, row);
    text->setObjectName(QStringLiteral("consentText"));
    line->addWidget(box, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    page.layout->addWidget(row);
    page.controls[QStringLiteral("consent")] = box;
    page.controls[QStringLiteral("consentText")] = text;
    addError(page, &AuthFlow::_consentError);
    _refreshers.push_back([this, box, text] {
        const auto& t = strings(this);
        const KestuSkin& skin = skinOf(this);
        box->setChecked(_consent);
        box->setOnTap(_busy ? Pressable::Callback() : [this] { toggleConsent(); });
        text->set({t.authAcceptPrefix(), t.authAcceptTerms(), t.authAcceptMiddle(), t.authAcceptPrivacy()},
                  skin.subtext, skin.accentText, !_busy);
    });
}

QWidget* AuthFlow::addTextButton(Page& page, const QString& name, const std::function<QString()>& label,
                                 std::function<void()> action, Qt::Alignment alignment)
{
    auto* button = new TextButton(page.widget, kColumnWidth);
    button->setObjectName(name);
    page.layout->addWidget(button, 0, alignment);
    page.layout->addSpacing(4);
    page.controls[name] = button;
    _refreshers.push_back([this, button, label, action] {
        button->setText(label());
        button->setOnTap(_busy ? Pressable::Callback() : action);
    });
    return button;
}

// --- reading ---

InsetField* AuthFlow::field(Field which) const { return _fields.at(std::size_t(which)); }

QWidget* AuthFlow::page(Screen screen) const
{
    for (const auto& page : _screens) {
        if (page->screen == screen)
            return page->widget;
    }
    return nullptr;
}

QWidget* AuthFlow::control(Screen screen, const QString& name) const
{
    if (name == QLatin1String("cancel"))
        return _cancelButton;
    if (name == QLatin1String("backArrow"))
        return _backArrow;
    for (const auto& page : _screens) {
        if (page->screen == screen) {
            const auto found = page->controls.find(name);
            return found == page->controls.end() ? nullptr : found->second;
        }
    }
    return nullptr;
}

QWidget* AuthFlow::languageSheet() const { return _sheet; }

QString AuthFlow::raw(Field which) const { return field(which)->text(); }

QString AuthFlow::trimmed(Field which) const { return raw(which).trimmed(); }

bool AuthFlow::resendAllowed() const { return !_busy && !_resending && !_resendCooldown->isActive(); }

// --- showing ---

void AuthFlow::refresh()
{
    for (const auto& refresher : _refreshers)
        refresher();
    update();
}

void AuthFlow::setBusy(bool busy)
{
    _busy = busy;
    refresh();
}

void AuthFlow::paintEvent(QPaintEvent*)
{
    const KestuSkin& skin = skinOf(this);
    QPainter p(this);
    p.fillRect(rect(), skin.pageGradient.count > 0 ? QBrush(skin.pageGradient.brush(rect())) : QBrush(skin.main));
}

void AuthFlow::resizeEvent(QResizeEvent*)
{
    _scroll->setGeometry(rect());
    // The corner the reading starts from: top right in Arabic.
    _backArrow->move(isRightToLeft() ? width() - 12 - _backArrow->width() : 12, 12);
    _backArrow->raise();
    if (_sheet)
        _sheet->setGeometry(rect());
}

void AuthFlow::go(Screen screen)
{
    QWidget* from = page(_screen);
    _screen = screen;
    _serverError.clear();
    _repeatError.clear();
    _passwordError.clear();
    _emailError.clear();
    _usernameError.clear();
    _nickStatus = NickStatus::none;
    _nickTimer->stop();
    QWidget* to = page(screen);
    if (from != to) {
        endFade();
        // The old screen as it looks now, for the cross-fade.
        QPixmap picture;
        QRect where;
        if (fadeMs > 0 && isVisible()) {
            picture = QPixmap(from->size() * devicePixelRatioF());
            picture.setDevicePixelRatio(devicePixelRatioF());
            picture.fill(Qt::transparent);
            from->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
            where = QRect(from->mapTo(_column, QPoint(0, 0)), from->size());
        }
        from->hide();
        to->show();
        if (!picture.isNull())
            crossFade(picture, where, to);
    }
    refresh();
}

void AuthFlow::crossFade(const QPixmap& from, const QRect& where, QWidget* to)
{
    // The old screen fades out as a picture over the new one fading in.
    auto* ghost = new QLabel(_column);
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    ghost->setPixmap(from);
    ghost->setGeometry(where);
    ghost->show();
    QPointer<QGraphicsOpacityEffect> ghostFade = new QGraphicsOpacityEffect(ghost);
    ghost->setGraphicsEffect(ghostFade);
    QPointer<QGraphicsOpacityEffect> newFade = new QGraphicsOpacityEffect(to);
    newFade->setOpacity(0);
    to->setGraphicsEffect(newFade);
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(fadeMs);
    connect(animation, &QVariantAnimation::valueChanged, this, [ghostFade, newFade](const QVariant& v) {
        if (ghostFade)
            ghostFade->setOpacity(1.0 - v.toDouble());
        if (newFade)
            newFade->setOpacity(v.toDouble());
    });
    connect(animation, &QVariantAnimation::finished, this, [this] { endFade(); });
    _fade = animation;
    _fadeGhost = ghost;
    _fadeTarget = to;
    animation->start();
}

void AuthFlow::endFade()
{
    if (_fade) {
        QObject* animation = _fade;
        _fade = nullptr;
        animation->disconnect(this);
        if (auto* running = qobject_cast<QAbstractAnimation*>(animation))
            running->stop();
        animation->deleteLater();
    }
    if (_fadeGhost)
        _fadeGhost->deleteLater();
    if (_fadeTarget)
        _fadeTarget->setGraphicsEffect(nullptr);
    _fadeGhost = nullptr;
    _fadeTarget = nullptr;
}

void AuthFlow::showSnack(const QString& text)
{
    if (ToastHost* host = appMessenger())
        host->showSnackBar(noticeSnackBar(text));
}

void AuthFlow::openDoc(const QString& path)
{
    const QUrl url(ServerConfig::httpBase() + path);
    if (url.isValid())
        openWebLink(url);
}

// --- the actions ---

template <class T>
QCoro::Task<void> AuthFlow::run(QCoro::Task<T> task, SuccessOf<T> onSuccess, Failures failures)
{
    QPointer<AuthFlow> self(this);
    setBusy(true);
    std::optional<QString> refusal;
    std::optional<QString> failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (self)
                onSuccess();
        } else {
            T value = co_await task;
            if (self)
                onSuccess(std::move(value));
        }
    } catch (const ApiException& e) {
        refusal = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString();
    }
    if (!self)
        co_return;
    const auto& t = strings(this);
    if (refusal)
        this->*(failures.refusalTo ? failures.refusalTo : &AuthFlow::_serverError) = *refusal;
    else if (failure)
        _serverError = failures.google ? t.authErrGoogleFailed(*failure) : t.authErrNoServer();
    setBusy(false);
    // The busy state took the focus away: give it back where the user typed,
    // so Enter tries again.
    if ((refusal || failure) && _lastEdited && _lastEdited->isVisibleTo(this) && _lastEdited->isEnabled())
        _lastEdited->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void AuthFlow::doLogin()
{
    if (_busy)
        return;
    const QString username = trimmed(Field::loginUsername);
    const QString password = raw(Field::loginPassword);
    const auto& t = strings(this);
    _usernameError = username.isEmpty() ? t.authErrUsernameRequired() : QString();
    _passwordError = password.isEmpty() ? t.authErrPasswordRequired() : QString();
    _serverError.clear();
    refresh();
    if (!_usernameError.isEmpty() || !_passwordError.isEmpty())
        return;
    run<void>(session().login(username, password), [this] { _onAuthed(); });
}

void AuthFlow::openCodeLogin()
{
    if (_busy)
        return;
    field(Field::codeUsername)->setText(raw(Field::loginUsername));
    _codeSent = false;
    _serverError.clear();
    go(Screen::codeLogin);
}

void AuthFlow::doSendCode()
{
    if (_busy)
        return;
    const QString username = trimmed(Field::codeUsername);
    _usernameError = username.isEmpty() ? strings(this).authErrUsernameRequired() : QString();
    _serverError.clear();
    refresh();
    if (username.isEmpty())
        return;
    run<std::optional<QString>>(session().requestLoginCode(username), [this](std::optional<QString> reason) {
        _codeSent = !reason;
        _serverError = reason.value_or(QString());
    });
}

void AuthFlow::sendCodeAgain()
{
    if (_busy)
        return;
    _codeSent = false;
    refresh();
}

std::optional<QString> AuthFlow::enteredCode(Field which)
{
    const QString code = trimmed(which);
    if (code.size() < kMinCode) {
        _serverError = strings(this).authErrEnterCode();
        refresh();
        return std::nullopt;
    }
    _serverError.clear();
    return code;
}

QString AuthFlow::emailProblem(const QString& email) const
{
    const auto& t = strings(this);
    return email.isEmpty() ? t.authErrEmailRequired() : !looksLikeEmail(email) ? t.authErrBadEmail() : QString();
}

void AuthFlow::doCodeLogin()
{
    if (_busy)
        return;
    const std::optional<QString> code = enteredCode(Field::code);
    if (!code)
        return;
    run<void>(session().loginWithCode(trimmed(Field::codeUsername), *code), [this] { _onAuthed(); });
}

void AuthFlow::goCredentials()
{
    const QString email = trimmed(Field::registerEmail);
    _emailError = emailProblem(email);
    if (_emailError.isEmpty())
        go(Screen::credentials);
    else
        refresh();
}

void AuthFlow::doRegister()
{
    if (_busy)
        return;
    const auto& t = strings(this);
    const QString username = trimmed(Field::registerUsername);
    const QString email = trimmed(Field::registerEmail);
    const QString password = raw(Field::registerPassword);
    const QString repeat = raw(Field::registerRepeat);
    _usernameError = username.isEmpty()               ? t.authErrUsernameRequired()
                     : username.size() < kMinUsername ? t.authErrMinChars(kMinUsername)
                                                      : QString();
    _emailError = emailProblem(email);
    _passwordError = password.isEmpty()               ? t.authErrPasswordRequired()
                     : password.size() < kMinPassword ? t.authErr6Chars()
                                                      : QString();
    _repeatError = _passwordError.isEmpty() && repeat != password ? t.authErrPassMismatch() : QString();
    _consentError = _consent ? QString() : t.authAcceptMustAgree();
    _serverError.clear();
    refresh();
    if (!_usernameError.isEmpty() || !_emailError.isEmpty() || !_passwordError.isEmpty() || !_repeatError.isEmpty() ||
        !_consentError.isEmpty())
        return;
    run<bool>(session().registerAccount(username, email, password), [this](bool needsVerification) {
        if (needsVerification)
            go(Screen::verify);
        else
            _onAuthed();
    });
}

void AuthFlow::doVerify()
{
    if (_busy)
        return;
    const std::optional<QString> code = enteredCode(Field::verificationCode);
    if (!code)
        return;
    run<void>(session().verifyEmail(trimmed(Field::registerEmail), *code), [this] { _onAuthed(); });
}

void AuthFlow::resend()
{
    if (!resendAllowed())
        return;
    resendTo(trimmed(Field::registerEmail));
}

QCoro::Task<void> AuthFlow::resendTo(QString email)
{
    QPointer<AuthFlow> self(this);
    _resending = true;
    refresh();
    std::optional<QString> failure;
    try {
        auto resending = session().resendCode(email);
        co_await resending;
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (...) {
        failure = QString();
    }
    if (!self)
        co_return;
    _resending = false;
    // Each request is followed by a rest, whatever its result.
    _resendCooldown->start(kResendCooldownMs, [this] { refresh(); });
    if (!failure)
        showSnack(strings(this).authCodeSent());
    else if (!failure->isEmpty())
        _serverError = *failure;
    refresh();
}

void AuthFlow::doGoogle()
{
    if (_busy)
        return;
    _serverError.clear();
    run<std::optional<GoogleSignIn>>(signInWithGoogle(),
                                     [this](std::optional<GoogleSignIn> signedIn) {
                                         if (!signedIn)
                                             return;  // cancelled in the browser
                                         if (signedIn->needsUsername) {
                                             _pendingGoogleToken = signedIn->idToken;
                                             go(Screen::googleUsername);
                                         } else {
                                             _onAuthed();
                                         }
                                     },
                                     {.google = true});
}

void AuthFlow::onNickChanged(const QString& text)
{
    const QString nick = text.trimmed();
    _nickTimer->stop();
    _usernameError.clear();
    _nickStatus = nick.size() >= kMinUsername ? NickStatus::checking : NickStatus::none;
    refresh();
    if (nick.size() < kMinUsername)
        return;
    _nickTimer->start(kNickCheckDelayMs, [this, nick] { checkNick(nick); });
}

QCoro::Task<void> AuthFlow::checkNick(QString nick)
{
    QPointer<AuthFlow> self(this);
    std::optional<bool> available;
    try {
        auto checking = api::checkUsername(session().api(), nick);
        available = co_await checking;
    } catch (...) {
    }
    if (!self || trimmed(Field::googleNickname) != nick)
        co_return;
    _nickStatus = !available ? NickStatus::none : *available ? NickStatus::available : NickStatus::taken;
    refresh();
}

void AuthFlow::doGoogleUsername()
{
    if (_busy)
        return;
    const auto& t = strings(this);
    const QString username = trimmed(Field::googleNickname);
    _usernameError = username.isEmpty()               ? t.authErrUsernameRequired()
                     : username.size() < kMinUsername ? t.authErrMinChars(kMinUsername)
                                                      : QString();
    _consentError = _consent ? QString() : t.authAcceptMustAgree();
    _serverError.clear();
    if (!_usernameError.isEmpty() || !_consentError.isEmpty()) {
        refresh();
        return;
    }
    if (!_pendingGoogleToken) {
        _serverError = t.authErrGoogleAgain();
        refresh();
        return;
    }
    run<bool>(session().loginWithGoogle(*_pendingGoogleToken, username),
              [this](bool needsUsername) {
                  if (!needsUsername)
                      _onAuthed();
              },
              {.refusalTo = &AuthFlow::_usernameError});
}

void AuthFlow::forgotPassword()
{
    if (_busy)
        return;
    showSnack(strings(this).authPasswordResetSoon());
}

void AuthFlow::toggleConsent()
{
    if (_busy)
        return;
    _consent = !_consent;
    if (_consent)
        _consentError.clear();
    refresh();
}

void AuthFlow::toggleObscure()
{
    _obscure = !_obscure;
    refresh();
}

void AuthFlow::openLanguagePicker()
{
    if (_busy || _sheet)
        return;
    auto* sheet = new LanguageSheet(this, [this] { _sheet = nullptr; });
    sheet->setObjectName(QStringLiteral("languageSheet"));
    sheet->setGeometry(rect());
    sheet->show();
    sheet->raise();
    _sheet = sheet;
}

void AuthFlow::cancelAdding()
{
    if (_busy)
        return;
    session().cancelAddAccount();
}

}  // namespace kestu
