// Fills the entity page's decoration seams: the backdrop behind a person's
// page, the cover behind the identity line, the ornament around it, the
// styled name, the effect on the page's buttons, the section tabs, the wall
// composer and the page editor's content settings.
#pragma once

namespace kestu {

void installPageDecorations();

}  // namespace kestu
