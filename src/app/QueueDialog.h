// The dialog that adds a cutter queue comes from the window program (the
// program's main names it), where the program keeps its own queues.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A name and a port, picked from Ports or typed. Add tries the pair: empty
// when the queue was added, otherwise the cause, which the dialog shows while
// it stays open.
struct QueueDialogRequest {
  std::vector<std::string> Ports;
  std::function<std::string(const std::string& Name, const std::string& Port)> Add;
};

// The dialog, modal over the native window Owner; true when a queue was added.
using QueueDialog = std::function<bool(uintptr_t Owner, const QueueDialogRequest& Request)>;
