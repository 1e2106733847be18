// Fills the entity page's decoration seams: the backdrop behind a person's
// page, the cover behind the identity line, the ornament around it, the
// styled name and the effect on the page's buttons.
#pragma once

namespace kestu {

void installPageDecorations();

}  // namespace kestu
