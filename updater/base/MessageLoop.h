#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "common/Mutex.h"

#include "updater/base/Messages.h"

namespace tavrin {

// The dialog thread's queue, in place of its window messages: dialog
// messages and closures for the objects that live on that thread (download
// jobs, the install master), delivered in the order they were posted.
//
// Threading: post/postMessage/send from any thread; pump only on the loop
// thread (the thread that made the loop, or the last one that pumped).
// send blocks its caller until the closure has run there, which is how a
// worker hands a finished segment to its job; after shutdown() it returns
// false at once, so workers never wait on a loop that is gone.
class MessageLoop {
 public:
  MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  void postMessage(DialogMessage message);
  void post(std::function<void()> fn);
  // Runs fn on the loop thread and waits for it; runs it at once when called
  // there. False when the loop was shut down before fn ran.
  bool send(std::function<void()> fn);

  // Waits up to `timeout` for the first entry, then runs every closure and
  // hands every message to `handler` until the queue is empty. Entries
  // posted meanwhile by the closures are handled too. Returns how many.
  size_t pump(const std::function<void(const DialogMessage&)>& handler, std::chrono::milliseconds timeout);

  // Drops what is queued and releases every sender, now and later.
  void shutdown();
  bool isShutDown() const;

 private:
  struct SendState {
    bool done = false;
    bool dropped = false;
  };
  struct Entry {
    std::function<void()> fn;
    bool isMessage = false;
    DialogMessage message;
    std::shared_ptr<SendState> sent;
  };
  void finishSend(const std::shared_ptr<SendState>& sent, bool dropped);

  mutable Mutex lock_;
  std::condition_variable_any wake_;
  std::condition_variable_any sendDone_;
  std::deque<Entry> entries_ GUARDED_BY(lock_);
  bool shutDown_ GUARDED_BY(lock_) = false;
  std::thread::id loopThread_ GUARDED_BY(lock_);
};

}  // namespace tavrin
