// The window program. It reads no command line.
#include <stdexcept>

#include "app/Startup.h"
#include "platform/Platform.h"
#include "settings/AppContext.h"

#ifdef _WIN32
#include "ui/win32/Win32Application.h"
using Backend = ui::Win32Application;
#else
#include "driver/BuiltInSpooler.h"
#include "driver/CommsSinks.h"
#include "gui/AddQueueDialog.h"
#include "gui/CutterDialog.h"
#include "ui/qt/QtApplication.h"
using Backend = ui::QtApplication;
#endif
#ifdef TRIMLINE_SVG_IMPORT
#include "import/SvgImport.h"
#include "platform/FileSystem.h"
#endif

int main() {
  // The platform is installed first because the spooler install and the import callback both fetch
  // it through GetPlatform.
  platform::InstallPlatform(platform::CreateNativePlatform());
#ifndef _WIN32
  driver::InstallBuiltInSpooler(platform::GetPlatform());
  driver::InstallCommsSinks();
  // On non-Windows builds the Qt dialogs are handed to the application layer as callbacks, and the
  // spooler and comms sinks are set up before any window exists.
  SetCutterDialog(ShowCutterDialog);
  SetAddQueueDialog(ShowAddQueueDialog);
#endif
#ifdef TRIMLINE_SVG_IMPORT
  SetDrawingImport([](const std::string& Drawing, const std::string& NodeFile) {
    const import::SvgArtwork art = import::ImportSvgFile(Drawing);
    // A drawing with no outline records is refused with an exception. The skipped note is appended
    // to its text when there is one.
    if (art.Records == 0) {
      const std::string note = import::SkippedNote(art);
      throw std::runtime_error("it holds no outlines" + (note.empty() ? "" : "; " + note));
    }
    import::WriteNodeFile(platform::GetPlatform().files->NativePath(NodeFile), art);
    // On success the skipped note, which may be empty, is returned for the caller to show.
    return import::SkippedNote(art);
  });
#endif
  // This is the Win32 or the Qt application, depending on the build.
  Backend app;
  // The process's settings and printer object, made where the start-up
  // order reaches the windows.
  return RunProgram(app, ProcessContext);
}
