/*
 * Sends a comms message to the hook when one is set, else to the application's message box, else
 * to the log.
 */
#include "comms/CommsMessages.h"

#include "support/LogOutput.h"
#include "ui/Application.h"

std::function<void(const std::string& Text)> CommsMessageBox;

void ShowCommsMessage(const std::string& Text) {
  if (CommsMessageBox)
    CommsMessageBox(Text);
  else if (ui::Application* app = ui::GetApplication())
    app->ShowMessage(Text);
  else
    GetLogOutput()->Write(Text, true, true);
}
