#include "comms/CommsMessages.h"

#include "support/LogOutput.h"

std::function<void(const std::string& Text)> CommsMessageBox;

void ShowCommsMessage(const std::string& Text) {
  if (CommsMessageBox)
    CommsMessageBox(Text);
  else
    GetLogOutput()->Write(Text, true, true);
}
