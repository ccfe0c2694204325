/*
 * Runs a fixed number of worker threads over one FIFO queue guarded by lock_. Workers wait on
 * work_ and put failed tasks that ask for a retry back at the end of the queue. They count
 * themselves out in running_ and signal ended_ when done. Stop only asks and waits; Kill cancels
 * through the gate and joins, so shutdown is Clear, Stop, then Kill.
 */
#include "updater/download/ThreadPool.h"

namespace tavrin {

CThreadPool::~CThreadPool() {
  // A zero timeout only signals the workers; Kill does the joining.
  Stop(std::chrono::milliseconds(0));
  Kill();
}

bool CThreadPool::Start(int threadCount) {
  // Start works once: a second call, or a non-positive count, returns false.
  if (!threads_.empty() || threadCount <= 0) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = false;
    running_ = threadCount;
  }
  for (int i = 0; i < threadCount; ++i) threads_.emplace_back([this] { workerLoop(); });
  return true;
}

bool CThreadPool::AddTask(Ref<CThreadTask> task) {
  if (!task) return false;
  std::lock_guard<std::mutex> hold(lock_);
  queue_.push_back(std::move(task));
  work_.notify_one();
  return true;
}

void CThreadPool::workerLoop() {
  for (;;) {
    Ref<CThreadTask> task;
    {
      std::unique_lock<std::mutex> hold(lock_);
      work_.wait(hold, [&] { return stop_ || !queue_.empty(); });
      // Stopping wins over queued work.
      if (stop_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A suspended pool starts nothing new.
    if (!gate_.pass()) break;
    // AddTask takes lock_ again, which is free here because the lock was released above; a
    // cancelled gate keeps failed tasks from coming back.
    if (!task->Run() && task->ShouldRetry() && !gate_.cancelled()) AddTask(task);
  }
  std::lock_guard<std::mutex> hold(lock_);
  --running_;
  ended_.notify_all();
}

void CThreadPool::Clear() {
  // Declared before the lock, so the dropped tasks are released after the lock is let go.
  std::deque<Ref<CThreadTask>> dropped;
  std::lock_guard<std::mutex> hold(lock_);
  dropped.swap(queue_);
}

void CThreadPool::Stop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  stop_ = true;
  work_.notify_all();
  // Returns early once every worker has left its loop, or after the timeout with some still
  // running.
  ended_.wait_for(hold, timeout, [&] { return running_ == 0; });
}

void CThreadPool::Kill() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    work_.notify_all();
  }
  // Cancelling the gate cuts short transfers that would otherwise keep join waiting.
  gate_.cancel();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

bool CThreadPool::SuspendAll() {
  if (threads_.empty()) return false;
  gate_.suspend();
  return true;
}

bool CThreadPool::ResumeAll() {
  if (threads_.empty()) return false;
  gate_.resume();
  return true;
}

int CThreadPool::PendingCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return int(queue_.size());
}

int CThreadPool::ThreadCount() const { return int(threads_.size()); }

}  // namespace tavrin
