// Pages of an online library as the tests serve them: a body with the
// public-domain note below it (or without), and a plain 200 reply.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "tests/support/fake_server.h"

namespace kestu::testing {

inline const QString& ostrelRightsNote()
{
    static const QString note = QStringLiteral(
        "Это произведение перешло в общественное достояние. Произведение написано автором, умершим более "
        "семидесяти лет назад, и может свободно использоваться любым лицом.");
    return note;
}

inline QByteArray ostrelPage(const QString& body, bool rights = true)
{
    return (QStringLiteral("<html><body>") + body
            + (rights ? QStringLiteral("<div id=\"tbtm\">\u00A0") + ostrelRightsNote() + QStringLiteral("</div>")
                      : QString())
            + QStringLiteral("</body></html>"))
        .toUtf8();
}

inline tests::HttpResponse ostrelReply(const QByteArray& body)
{
    tests::HttpResponse response;
    response.body = body;
    return response;
}

}  // namespace kestu::testing
