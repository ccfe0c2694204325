/*
 * A queue shared between threads and drained by one loop thread. post and postMessage enqueue and
 * return at once, while send enqueues and blocks until its entry has run or been dropped. pump,
 * run on the loop thread, waits up to a timeout for work, then runs entries one by one outside the
 * lock. Each send shares a SendState with its entry; pump or shutdown marks it done and wakes
 * senders waiting on sendDone_. After shutdown, every post or send is refused and queued entries
 * are discarded.
 */
#include "updater/base/MessageLoop.h"

namespace tavrin {

// Until the first pump, the loop thread is the one that built the loop.
MessageLoop::MessageLoop() : loopThread_(std::this_thread::get_id()) {}

void MessageLoop::postMessage(DialogMessage message) {
  MutexLock hold(lock_);
  if (shutDown_) return;
  Entry e;
  e.isMessage = true;
  e.message = std::move(message);
  entries_.push_back(std::move(e));
  wake_.notify_all();
}

void MessageLoop::post(std::function<void()> fn) {
  MutexLock hold(lock_);
  if (shutDown_) return;
  Entry e;
  e.fn = std::move(fn);
  entries_.push_back(std::move(e));
  wake_.notify_all();
}

bool MessageLoop::send(std::function<void()> fn) {
  auto sent = std::make_shared<SendState>();
  {
    MutexLock hold(lock_);
    if (shutDown_) return false;
    // On the loop thread itself fn runs at once: waiting would never end, since only this thread
    // drains the queue.
    if (std::this_thread::get_id() == loopThread_) {
      hold.unlock();
      fn();
      return true;
    }
    Entry e;
    e.fn = std::move(fn);
    e.sent = sent;
    entries_.push_back(std::move(e));
    wake_.notify_all();
    while (!sent->done) sendDone_.wait(hold);
  }
  // False both when the loop was already shut down and when shutdown dropped this entry before it
  // ran.
  return !sent->dropped;
}

void MessageLoop::finishSend(const std::shared_ptr<SendState>& sent, bool dropped) {
  if (!sent) return;
  MutexLock hold(lock_);
  sent->done = true;
  sent->dropped = dropped;
  sendDone_.notify_all();
}

size_t MessageLoop::pump(const std::function<void(const DialogMessage&)>& handler,
                         std::chrono::milliseconds timeout) {
  size_t handled = 0;
  {
    MutexLock hold(lock_);
    // The loop thread is whichever thread last pumped; send compares against it.
    loopThread_ = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A timeout ends the wait; a wake with nothing queued waits again until the deadline.
    while (entries_.empty() && !shutDown_ && wake_.wait_until(hold, deadline) == std::cv_status::no_timeout) {
    }
  }
  for (;;) {
    Entry e;
    {
      MutexLock hold(lock_);
      // Checked again before each entry, so a shutdown from another thread stops draining between
      // entries.
      if (entries_.empty() || shutDown_) break;
      e = std::move(entries_.front());
      entries_.pop_front();
    }
    if (e.isMessage) {
      if (handler) handler(e.message);
    } else if (e.fn) {
      e.fn();
    }
    finishSend(e.sent, false);
    ++handled;
  }
  return handled;
}

void MessageLoop::shutdown() {
  std::deque<Entry> dropped;
  {
    MutexLock hold(lock_);
    shutDown_ = true;
    dropped.swap(entries_);
    for (auto& e : dropped) {
      if (e.sent) {
        e.sent->done = true;
        e.sent->dropped = true;
      }
    }
    sendDone_.notify_all();
    wake_.notify_all();
  }
  // Closures (and what they hold) are destroyed outside the lock.
}

bool MessageLoop::isShutDown() const {
  MutexLock hold(lock_);
  return shutDown_;
}

}  // namespace tavrin
