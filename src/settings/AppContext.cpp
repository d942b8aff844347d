/*
 * Builds the context from the installed platform, the options, the printer object and its spooler.
 */
#include "settings/AppContext.h"

#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"

AppContext ProcessContext() {
  TPrinter& printer = *GetPrinterObject();
  return {platform::GetPlatform(), *GetOptions(), printer, printer.Spooler()};
}
