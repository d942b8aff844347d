/*
 * Holds the installed port host and a cancel flag in atomics shared across threads.
 * MainWindowHoldsPort is false once waits are cancelled, and otherwise true without a host or
 * while the host still holds its port.
 */
#include "comms/PortHost.h"

#include <atomic>

#include "ui/Application.h"

namespace {

std::atomic<TPortHost*> g_host{nullptr};
std::atomic<bool> g_cancelled{false};

}  // namespace

bool OnWindowThread() {
  auto* app = ui::GetApplication();
  return app && app->IsWindowThread();
}

TPortHost* GetPortHost() { return g_host.load(); }
void SetPortHost(TPortHost* Host) { g_host.store(Host); }

void ProcessPendingMessages() {
  auto* app = ui::GetApplication();
  if (app && app->IsWindowThread()) app->ProcessMessages();
}

void SetPortWaitsCancelled(bool Cancelled) { g_cancelled.store(Cancelled); }
bool PortWaitsCancelled() { return g_cancelled.load(); }

bool MainWindowHoldsPort() {
  if (g_cancelled.load()) return false;
  TPortHost* host = GetPortHost();
  return host == nullptr || host->HoldsPort();
}
