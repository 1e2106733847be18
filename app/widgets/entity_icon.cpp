#include "app/widgets/entity_icon.h"

namespace kestu {

Icon entityIcon(QStringView kind)
{
    if (kind == u"channel")
        return Icon{0xef49};  // campaign, a megaphone
    if (kind == u"group")
        return Icons::group;
    if (kind == u"community")
        return Icon{0xe0bf};  // forum
    if (kind == u"shop")
        return Icon{0xea12};  // storefront
    if (kind == u"work")
        return Icon{0xe8f9};  // work, a briefcase
    if (kind == u"user")
        return Icons::person;
    return {};
}

}  // namespace kestu
