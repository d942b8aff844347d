// Message boxes of the communications units: the application's message box,
// or the hook when one is set (the command-line tool prints them); without
// either (tools without windows) the text goes to the log file.
#pragma once
#include <functional>
#include <string>

extern std::function<void(const std::string& Text)> CommsMessageBox;
void ShowCommsMessage(const std::string& Text);
