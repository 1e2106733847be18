// Makes the entity page the shell's page for every kind of entity, and the
// page editor the chat menu's way to edit a space's page.
#pragma once

namespace kestu {

void installEntityPages();

}  // namespace kestu
