// The add-queue dialog on Qt Widgets (the Linux window program): a name and a
// port, modal over the native window Owner; it stays up with the cause until
// a queue is added or the user gives up. True when a queue was added.
#pragma once
#include <cstdint>

#include "app/QueueDialog.h"

bool ShowAddQueueDialog(uintptr_t Owner, const QueueDialogRequest& Request);
