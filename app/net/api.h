// Every request routine at once, for code that truly calls into every area.
// A screen or service includes api_service.h and the area headers it uses.
#pragma once

#include "app/net/api_accounts.h"
#include "app/net/api_chats.h"
#include "app/net/api_content.h"
#include "app/net/api_service.h"
#include "app/net/api_spaces.h"
