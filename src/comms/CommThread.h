// The receive thread of one open port.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TSerial;

class TCommThread {
 public:
  explicit TCommThread(TSerial* Owner);
  ~TCommThread();
  void Start();
  // Asks the thread to end; it notices at the start of its next pass.
  void Terminate();
  void WaitFor();
  bool Terminated() const { return FTerminated.load(); }
  // Whether the caller is a port's receive thread.
  static bool OnReceiveThread();

  TSerial* FOwner;

 private:
  void Execute();
  void Pass();
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::mutex FSleepLock;
  std::condition_variable FWake;
};
