// Every conversion at once: text helpers, numbers, dates, the user's locale
// and folders. Code includes the part it uses.
#pragma once
#include "support/Dates.h"
#include "support/Folders.h"
#include "support/Locale.h"
#include "support/Numbers.h"
#include "support/Text.h"
