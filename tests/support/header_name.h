// A chat header's sliding name, as the tick tests set it: a rainbow
// "Bob Okafor" in the header's bold 17 px type, keeping its ground.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include "app/themes/page_decor/decor_views.h"

namespace kestu::tests {

// Made on `bar`, with its top left at `at`, sized to its text.
inline StyledName* headerName(QWidget* bar, QPoint at)
{
    auto* name = new StyledName(NameStyle::rainbow, bar);
    QFont font = name->font();
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    name->setFont(font);
    name->setText(QStringLiteral("Bob Okafor"));
    name->keepGround();
    name->setGeometry(QRect(at, name->sizeHint()));
    return name;
}

}  // namespace kestu::tests
