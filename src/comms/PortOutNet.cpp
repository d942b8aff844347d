// The network kind of the cutter port ("lan" + host). Until the TCP session
// comes, a network port does not open and says so in its status fields.
#include "comms/PortOut.h"

#include "support/LogOutput.h"

void TSessionDeleter::operator()(TTelnetSocket*) const {}

void TPortOut::NetOpen() {
  FIsOpen = false;
  FFailed = true;
  FErrorCount.fetch_add(1);
  FLastError = "Unable to open port " + FPortName + " : network ports are not available";
  GetLogOutput()->Write(FLastError, true, true);
}

void TPortOut::NetClose() {
  StopIdleTimer();
  StopCommThread();
  FHandleValid = false;
  FIsOpen = false;
}

void TPortOut::NetSetTimeout() {}

bool TPortOut::NetReadAvailable() { return false; }

bool TPortOut::NetWriteQueued() { return false; }

void TPortOut::NetWaitOutputDrained() {}

void TPortOut::NetDestroy() {
  NetClose();
  FSession.reset();
}
