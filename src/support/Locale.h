// The user's number signs and formatting settings, read once and kept.
#pragma once
#include "platform/Environment.h"

// Reads the decimal and negative signs from "Control Panel\International".
void LoadLocaleSigns();
// Test hook: forgets the cached locale signs and formatting settings.
void ResetLocaleSignsForTests();

// The signs as characters (0..255); -1 while they could not be read, which
// matches no character of any text. The first call reads them.
struct LocaleSigns {
  int Decimal = -1;
  int Negative = -1;
};
LocaleSigns CurrentLocaleSigns();

// The platform's formatting settings, asked once; the defaults while there is
// no platform (the next call asks again).
platform::LocaleFormats UserFormats();
// The user's time separator (":" on most systems).
char LocaleTimeSeparator();
