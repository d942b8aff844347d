/*
 * Keeps bytes in a ring where FHead is the next slot to write and FTail the slot just before the
 * next to read. The queue is empty when the slot after FTail is FHead, and full when FHead meets
 * FTail, so one slot always stays unused. Every index change happens under FLock, and FCount
 * mirrors the number of bytes held for readers that take no lock. Only Put waits: it sleeps on
 * FRoom until Get, GetBlock, Clear or SetPortOpen signals it.
 */
#include "comms/CharQueue.h"

#include <algorithm>
#include <chrono>

#include "comms/PortHost.h"
#include "comms/SerialPort.h"

// With the minimum of 2 slots, one byte fits, since Room() is 2 - 1 - 0 = 1.
TCharQueue::TCharQueue(int32_t Capacity) : FCapacity(std::max<int32_t>(Capacity, 2)) { Clear(); }

bool TCharQueue::OwnerIsNoPort() const { return FOwner != nullptr && FOwner->IsNoPort(); }

bool TCharQueue::Put(uint8_t Ch) {
  if (OwnerIsNoPort()) return false;
  const bool windowThread = OnWindowThread();
  std::unique_lock<std::mutex> l(FLock);
  // A stop is seen even if the port reopens during the wait, because FStops will have moved.
  const uint64_t stops = FStops;
  for (;;) {
    if (FHead != FTail) {
      FBuffer[FHead] = Ch;
      FHead = Next(FHead);
      FCount.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    // Full. A port that stops (or has stopped) will never drain the queue.
    if (!FPortOpen || FStops != stops) return false;
    if (windowThread) {
      // The lock is released while messages run, so a reader they reach can take bytes and make
      // room.
      l.unlock();
      ProcessPendingMessages();
      if (!MainWindowHoldsPort()) return false;
      l.lock();
      // Checked again after relocking, since room or a stop may have come meanwhile.
      if (FHead == FTail && FPortOpen && FStops == stops)
        FRoom.wait_for(l, std::chrono::milliseconds(50));
    } else {
      // The main window is asked only on its own thread.
      if (PortWaitsCancelled()) return false;
      FRoom.wait_for(l, std::chrono::milliseconds(1000));
    }
  }
}

int32_t TCharQueue::PutBlock(const uint8_t* Bytes, int32_t Count) {
  if (OwnerIsNoPort()) return 0;
  std::lock_guard<std::mutex> l(FLock);
  int32_t n = 0;
  for (; n < Count && FHead != FTail; ++n) {
    FBuffer[FHead] = Bytes[n];
    FHead = Next(FHead);
  }
  FCount.fetch_add(n, std::memory_order_relaxed);
  return n;
}

int32_t TCharQueue::Get() {
  if (OwnerIsNoPort()) return -1;
  int32_t ch;
  {
    std::lock_guard<std::mutex> l(FLock);
    // With capacity 4 just after Clear, FTail is 3 and Next(3) is 0, which equals FHead, so the
    // queue is empty and Get returns -1.
    int32_t slot = Next(FTail);
    if (slot == FHead) return -1;
    FTail = slot;
    FCount.fetch_sub(1, std::memory_order_relaxed);
    ch = FBuffer[slot];
  }
  FRoom.notify_all();
  return ch;
}

int32_t TCharQueue::GetBlock(std::string& Buffer) {
  int32_t n = 0;
  {
    std::lock_guard<std::mutex> l(FLock);
    const int32_t room = static_cast<int32_t>(Buffer.size());
    while (n < room) {
      int32_t slot = Next(FTail);
      if (slot == FHead) break;
      FTail = slot;
      FCount.fetch_sub(1, std::memory_order_relaxed);
      Buffer[static_cast<size_t>(n++)] = static_cast<char>(FBuffer[slot]);
    }
  }
  if (n > 0) FRoom.notify_all();
  return n;
}

bool TCharQueue::IsEmpty() {
  if (OwnerIsNoPort()) return true;
  std::lock_guard<std::mutex> l(FLock);
  return Next(FTail) == FHead;
}

void TCharQueue::Clear() {
  {
    std::lock_guard<std::mutex> l(FLock);
    FBuffer.assign(static_cast<size_t>(FCapacity), 0);
    FCount.store(0);
    FHead = 0;
    // FTail sitting just before FHead marks the queue as empty.
    FTail = FCapacity - 1;
  }
  FRoom.notify_all();
}

void TCharQueue::SetPortOpen(bool Open) {
  {
    std::lock_guard<std::mutex> l(FLock);
    FPortOpen = Open;
    if (!Open) ++FStops;
  }
  FRoom.notify_all();
}
