// The skinned control kit in one include: press feedback, buttons, the sunken
// text field, the unread badge and the marks after a name.
#pragma once

#include "app/widgets/buttons.h"
#include "app/widgets/inset_field.h"
#include "app/widgets/marks.h"
#include "app/widgets/pressable.h"
