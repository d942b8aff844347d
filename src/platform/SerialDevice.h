// Serial-device service: a device opened by path and driven as a serial line
// (line settings, time-outs, comm events, non-blocking reads, timed writes).
// No OS header here; the backends map these shapes onto their own calls.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Comm-event bits, numbered as the event mask counts them.
constexpr uint32_t kEvRxChar = 0x0001;
constexpr uint32_t kEvTxEmpty = 0x0004;

// Bits of LineState::Flags, laid out as the device-control block's bit fields.
namespace line {
constexpr uint32_t Binary = 1u << 0;
constexpr uint32_t Parity = 1u << 1;
constexpr uint32_t OutxCtsFlow = 1u << 2;
constexpr uint32_t OutxDsrFlow = 1u << 3;
constexpr uint32_t DtrControlShift = 4;  // two bits: 0 disable, 1 enable, 2 handshake
constexpr uint32_t DtrControlMask = 3u << DtrControlShift;
constexpr uint32_t DsrSensitivity = 1u << 6;
constexpr uint32_t TXContinueOnXoff = 1u << 7;
constexpr uint32_t OutX = 1u << 8;
constexpr uint32_t InX = 1u << 9;
constexpr uint32_t RtsControlShift = 12;  // two bits: 0 disable, 1 enable, 2 handshake, 3 toggle
constexpr uint32_t RtsControlMask = 3u << RtsControlShift;
constexpr uint32_t AbortOnError = 1u << 14;

constexpr uint8_t NoParity = 0, OddParity = 1, EvenParity = 2, MarkParity = 3, SpaceParity = 4;
constexpr uint8_t OneStopBit = 0, One5StopBits = 1, TwoStopBits = 2;
}  // namespace line

// The line settings the core reads, changes and writes back. Whatever else
// the device reports is kept by the backend and written back unchanged.
struct LineState {
  uint32_t BaudRate = 0;
  uint32_t Flags = 0;
  uint8_t ByteSize = 0;
  uint8_t Parity = 0;
  uint8_t StopBits = 0;
};

// What clearing the device's error state reports.
struct CommStatus {
  uint32_t Flags = 0;
  uint32_t InQueue = 0;
  uint32_t OutQueue = 0;
};

// Time-outs in milliseconds. A read interval of 0xFFFFFFFF with both read
// totals 0 makes a read return at once with what has arrived; a write may
// take WriteTotalMultiplier * bytes + WriteTotalConstant.
struct CommTimeouts {
  uint32_t ReadInterval = 0;
  uint32_t ReadTotalMultiplier = 0;
  uint32_t ReadTotalConstant = 0;
  uint32_t WriteTotalMultiplier = 0;
  uint32_t WriteTotalConstant = 0;
};

// One open device. Calls of the receive thread and the window thread may
// overlap, but never two reads or two writes at once (the core serialises them).
class SerialDevice {
 public:
  // Closes a device that is still open, silently.
  virtual ~SerialDevice() = default;
  virtual bool SetTimeouts(const CommTimeouts& t) = 0;
  virtual bool SetEventMask(uint32_t mask) = 0;
  virtual bool SetQueueSizes(uint32_t inSize, uint32_t outSize) = 0;
  // Aborts what is in progress and drops both directions' pending bytes.
  virtual bool Purge() = 0;
  virtual bool ClearErrors(uint32_t& errors, CommStatus& status) = 0;
  virtual bool GetLineState(LineState& state) = 0;
  virtual bool SetLineState(const LineState& state) = 0;
  // Issues a wait for the events of the event mask unless one is pending, and
  // never blocks. Returns the bits of a wait that has completed (consuming
  // it), or 0 while none has; a device without comm events always gives 0.
  virtual uint32_t PollEvents() = 0;
  // Bytes that have arrived, at most size, without waiting; -1 when the line
  // failed or hung up, with the system's message in errorText.
  virtual int32_t Read(uint8_t* buffer, int32_t size, std::string& errorText) = 0;
  // Writes and waits for completion within the write time-outs. overlapped
  // selects the NT-family method. Bytes written; when fewer than size (a
  // failure, the write time-out or CancelIo ended it) errorText says why.
  virtual int32_t Write(const uint8_t* data, int32_t size, bool overlapped,
                        std::string& errorText) = 0;
  // Ends a write that runs on another thread at once, and makes every later
  // write end at once too: the device is about to close. Any thread may call it.
  virtual void CancelIo() = 0;
  // Closes the device; false with the system's message when that fails (the
  // device counts as closed either way).
  virtual bool Close(std::string& errorText) = 0;
};

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  // Opens the device at path for reading and writing, unshared. On failure
  // returns null with the system's message for the error in errorText.
  virtual std::unique_ptr<SerialDevice> Open(const std::string& path, std::string& errorText) = 0;
  // The platform id the write method is chosen by (2: NT family).
  virtual uint32_t PlatformId() = 0;
  // Gives the calling thread the highest priority the process may take.
  virtual void RaiseThreadPriority() = 0;
};

// The serial devices of the build's own platform.
std::unique_ptr<SerialPorts> CreateNativeSerialPorts();

}  // namespace platform
