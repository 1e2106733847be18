// The unread badge and the marks after a name.
#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "app/theme/skin_paint.h"
#include "app/theme/theme.h"
#include "app/widgets/icons.h"

namespace kestu {

// The unread counter pill: prefix and count, "99+" from 100 on.
class UnreadBadge : public QWidget {
    Q_OBJECT
public:
    UnreadBadge(int count, const QString& prefix = {}, bool muted = false, QWidget* parent = nullptr);
    ~UnreadBadge() override;

    void setCount(int count);
    QString label() const;
    bool isMuted() const { return _muted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _count;
    QString _prefix;
    bool _muted;
};

// The verified badge after a name, in the accent tone.
class VerifiedMark : public QWidget {
    Q_OBJECT
public:
    explicit VerifiedMark(double size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _size;
};

// The small outlined "bot" label after a bot's name.
class BotMark : public QWidget {
    Q_OBJECT
public:
    explicit BotMark(double fontSize = 11, QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont markFont() const;
    double _fontSize;
};

}  // namespace kestu
