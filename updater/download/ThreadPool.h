#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "updater/base/RefObject.h"
#include "updater/base/WorkGate.h"

namespace tavrin {

// A unit of pool work.
class CThreadTask : public refobject {
 public:
  // Runs on a worker thread; the pool's gate lets long transfers pause.
  virtual bool Run() = 0;
  // Asked after a failed Run: true puts the task back at the end of the queue.
  virtual bool ShouldRetry() = 0;
};

// A fixed set of worker threads taking tasks off one FIFO queue.
//
// Threading: every method may be called from any thread but Start, Stop and
// Kill from one owner thread. A failed task that asks to be retried goes
// straight back to the end of the queue, with no limit on attempts.
class CThreadPool : public refobject {
 public:
  ~CThreadPool() override;

  bool Start(int threadCount);
  bool AddTask(Ref<CThreadTask> task);
  // Drops every queued task (running ones finish).
  void Clear();
  // Tells the workers to end after their current task and waits up to
  // `timeout` for them.
  void Stop(std::chrono::milliseconds timeout);
  // Ends the workers that Stop left running: their transfers are cancelled
  // through the gate, then they are joined.
  void Kill();
  // Workers wait at the gate between tasks and between transfer blocks.
  bool SuspendAll();
  bool ResumeAll();
  int PendingCount() const;
  int ThreadCount() const;
  WorkGate& gate() { return gate_; }

 private:
  void workerLoop();

  mutable std::mutex lock_;
  std::condition_variable work_;
  std::condition_variable ended_;
  std::deque<Ref<CThreadTask>> queue_;  // guarded by lock_
  bool stop_ = false;  // guarded by lock_
  int running_ = 0;  // workers not yet ended; guarded by lock_
  std::vector<std::thread> threads_;  // owner thread only
  WorkGate gate_;
};

}  // namespace tavrin
