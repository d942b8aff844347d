// Message boxes of the communications units. The application points the hook
// at its dialogs; without a hook (tools, tests) the text goes to the log file.
#pragma once
#include <functional>
#include <string>

extern std::function<void(const std::string& Text)> CommsMessageBox;
void ShowCommsMessage(const std::string& Text);
