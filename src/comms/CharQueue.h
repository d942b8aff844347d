// A ring buffer of bytes between a port's owner and its receive thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TSerial;

// A ring buffer of bytes under a lock; one slot always stays free.
class TCharQueue {
 public:
  explicit TCharQueue(int32_t Capacity);

  // Waits while the queue is full. False when the byte was dropped: the owner
  // is a no-port, or the port closed while the byte waited for room, or the
  // wait ended (on the window thread: the main window let go of its port;
  // on any thread: port waits were cancelled).
  bool Put(uint8_t Ch);
  // Puts as many of the bytes as there is room for, without waiting; the
  // number put.
  int32_t PutBlock(const uint8_t* Bytes, int32_t Count);
  int32_t Get();
  // Bytes taken into Buffer from its first position, at most its length.
  int32_t GetBlock(std::string& Buffer);
  bool IsEmpty();
  void Clear();

  // Whether the port behind the queue runs; a Put that waits for room gives
  // up when it stops, so a closing port never waits on a full queue.
  void SetPortOpen(bool Open);
  // Read without the lock by the idle timer, the receive thread and Send.
  int32_t Count() const { return FCount.load(std::memory_order_relaxed); }
  int32_t Capacity() const { return FCapacity; }
  // Free slots, read without the lock: only the one reader of a port adds
  // to its input queue, so the room it sees can only grow meanwhile.
  int32_t Room() const { return FCapacity - 1 - Count(); }

  TSerial* FOwner = nullptr;

 private:
  bool OwnerIsNoPort() const;
  int32_t Next(int32_t Slot) const { return Slot + 1 == FCapacity ? 0 : Slot + 1; }

  int32_t FCapacity;
  int32_t FHead = 0;
  int32_t FTail = 0;
  std::vector<uint8_t> FBuffer;
  std::mutex FLock;
  std::atomic<int32_t> FCount{0};
  std::condition_variable FRoom;  // signalled when a byte is taken or the port stops
  bool FPortOpen = true;
  uint64_t FStops = 0;  // counts SetPortOpen(false), so a waiting Put sees every stop
};
