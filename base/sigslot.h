#ifndef BASE_SIGSLOT_H_
#define BASE_SIGSLOT_H_

// Signals and slots.
//
// A signal holds connections to member functions of objects that derive from
// has_slots<>. Emitting calls every connected slot on the emitting thread.
// Connect, disconnect and the steps of an emission between its slot calls
// hold the signal's lock; the slots themselves run without it, so a slot
// that blocks (on the network, say) holds back neither a disconnect nor the
// destruction of another slot owner on another thread.
//
// Each slot call in progress is registered with the object it calls. An
// object that is being destroyed on one thread waits for the calls to it in
// progress on other threads before its destructor returns, and is never
// called afterwards: once its has_slots destructor has begun (or it has
// been disconnected), calls that start later pass it by. A call to an
// object that is destroyed from within that call, on the emitting thread,
// is not waited for.
//
// A slot may disconnect itself (or others) from within an emission;
// disconnected connections are freed when the last emission in progress
// ends, so emission allocates nothing.
//
// The has_slots destructor runs after those of the derived classes: an
// object that may be destroyed while another thread emits to it calls
// disconnect_all() first in its own destructor, which disconnects it and
// waits for its calls in progress, so that no slot runs while its members
// are being destroyed.
//
// A signal destroyed while other threads emit it waits for those emissions.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace sigslot {

// Threading policies are kept as tags for the shape of declarations such as
// has_slots<single_threaded>; every signal locks regardless.
class single_threaded {};
class multi_threaded_local {};

class has_slots_interface;

// One slot call, or one emission, in progress. It lives on the emitting
// thread's stack and is linked into the list of whoever must wait for it.
struct call_in_progress {
  std::thread::id thread = std::this_thread::get_id();
  call_in_progress* next = nullptr;
  // The object called; cleared when that object is destroyed on this very
  // thread from within the call, so that the emission leaves it alone.
  has_slots_interface* callee = nullptr;
};

// Whether `list` holds a call made on a thread other than the caller's.
inline bool has_call_from_elsewhere(const call_in_progress* list) {
  const std::thread::id self = std::this_thread::get_id();
  for (const call_in_progress* c = list; c != nullptr; c = c->next) {
    if (c->thread != self) return true;
  }
  return false;
}

inline void unlink_call(call_in_progress** list, call_in_progress* call) {
  for (call_in_progress** p = list; *p != nullptr; p = &(*p)->next) {
    if (*p == call) {
      *p = call->next;
      return;
    }
  }
}

class signal_base_interface {
 public:
  virtual void slot_disconnect(has_slots_interface* slot) = 0;

 protected:
  virtual ~signal_base_interface() = default;
};

// The signals an object is connected to, and the calls to it in progress.
// The bookkeeping is not virtual: signals call it from other threads, also
// while the object is in its destructor, and must not read its vtable
// meanwhile.
class has_slots_interface {
 public:
  void signal_connect(signal_base_interface* sender) {
    std::lock_guard<std::mutex> lock(mutex_);
    senders_.insert(sender);
  }

  void signal_disconnect(signal_base_interface* sender) {
    std::lock_guard<std::mutex> lock(mutex_);
    senders_.erase(sender);
  }

  // Set when the object's has_slots destructor begins.
  bool dying() const { return dying_.load(std::memory_order_acquire); }

  // Registers a call about to be made to this object; false when the object
  // is being destroyed. Called by a signal under its own lock, after it has
  // checked that the connection is live, so that a disconnect or a
  // destruction that follows sees the call.
  bool begin_call(call_in_progress* call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (dying()) return false;
    call->callee = this;
    call->next = calls_;
    calls_ = call;
    return true;
  }

  // Ends a call registered by begin_call. Notified under the lock: once the
  // destructor sees no call, it may free the object.
  static void end_call(call_in_progress* call) {
    has_slots_interface* callee = call->callee;
    if (callee == nullptr) return;  // destroyed from within the call
    std::lock_guard<std::mutex> lock(callee->mutex_);
    unlink_call(&callee->calls_, call);
    callee->calls_changed_.notify_all();
  }

 protected:
  has_slots_interface() = default;
  has_slots_interface(const has_slots_interface&) = delete;
  has_slots_interface& operator=(const has_slots_interface&) = delete;
  virtual ~has_slots_interface() = default;

  void set_dying() {
    std::lock_guard<std::mutex> lock(mutex_);
    dying_.store(true, std::memory_order_release);
  }

  // Disconnects this object from every signal it is connected to, then
  // waits for the calls to it that other threads have in progress.
  void disconnect_all_senders() {
    for (;;) {
      signal_base_interface* sender = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (senders_.empty()) break;
        sender = *senders_.begin();
        senders_.erase(senders_.begin());
      }
      sender->slot_disconnect(this);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    calls_changed_.wait(lock, [this] { return !has_call_from_elsewhere(calls_); });
  }

  // The object is going away on this thread: calls made to it from within
  // themselves on this thread must not touch it once they return.
  void forget_own_calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (call_in_progress* c = calls_; c != nullptr; c = c->next) c->callee = nullptr;
    calls_ = nullptr;
  }

 private:
  std::mutex mutex_;  // guards senders_, calls_ and dying_ changes; never held while calling out
  std::condition_variable calls_changed_;  // a call in calls_ ended
  std::set<signal_base_interface*> senders_;
  call_in_progress* calls_ = nullptr;
  std::atomic<bool> dying_{false};
};

template <class mt_policy = single_threaded>
class has_slots : public has_slots_interface {
 public:
  has_slots() = default;
  has_slots(const has_slots&) : has_slots() {}
  has_slots& operator=(const has_slots&) { return *this; }
  ~has_slots() override {
    set_dying();
    disconnect_all_senders();
    forget_own_calls();
  }

  void disconnect_all() { disconnect_all_senders(); }
};

template <class... Args>
class signal : public signal_base_interface {
 public:
  signal() = default;
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;

  ~signal() override {
    std::unique_lock<std::mutex> lock(mutex_);
    emissions_changed_.wait(lock, [this] { return !has_call_from_elsewhere(emissions_); });
    for (connection* c : connections_) {
      if (!c->dead) kill(c);
    }
    emissions_ = nullptr;  // one of this thread's own would be left behind anyway
    sweep();
  }

  template <class T>
  void connect(T* object, void (T::*method)(Args...)) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(new member_connection<T>(object, method));
    object->signal_connect(this);
  }

  // Removes every connection to `object`; no call to it starts afterwards.
  // Calls to it in progress on other threads go on (its destruction waits
  // for them).
  void disconnect(has_slots_interface* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    for (connection* c : connections_) {
      if (c->object() == object && !c->dead) {
        kill(c);
        found = true;
      }
    }
    if (found) sweep();
  }

  void disconnect_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (connection* c : connections_) {
      if (!c->dead) kill(c);
    }
    sweep();
  }

  bool is_empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::none_of(connections_.begin(), connections_.end(),
                        [](connection* c) { return !c->dead; });
  }

  void emit(Args... args) {
    call_in_progress emission;
    std::unique_lock<std::mutex> lock(mutex_);
    emission.next = emissions_;
    emissions_ = &emission;
    // No connection is freed while an emission is registered, and a list
    // keeps its iterators through push_back, so the walk survives the
    // unlocked calls.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      connection* c = *it;
      call_in_progress call;
      if (c->dead || !c->object()->begin_call(&call)) continue;
      lock.unlock();
      c->call(args...);
      has_slots_interface::end_call(&call);
      lock.lock();
    }
    unlink_call(&emissions_, &emission);
    sweep();
    emissions_changed_.notify_all();
  }

  void operator()(Args... args) { emit(args...); }

  // Called by a slot owner's destructor; the object forgets this signal
  // itself.
  void slot_disconnect(has_slots_interface* object) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (connection* c : connections_) {
      if (c->object() == object) {
        c->dead = true;
        c->tell_object = false;
      }
    }
    sweep();
  }

 private:
  struct connection {
    virtual ~connection() = default;
    virtual has_slots_interface* object() const = 0;
    virtual void call(Args... args) = 0;
    bool dead = false;
    bool tell_object = false;  // the object still lists this signal: tell it when swept
  };

  template <class T>
  struct member_connection : connection {
    member_connection(T* o, void (T::*m)(Args...)) : obj(o), method(m) {}
    has_slots_interface* object() const override { return obj; }
    void call(Args... args) override { (obj->*method)(args...); }
    T* obj;
    void (T::*method)(Args...);
  };

  // Marks a live connection dead; its object is told when it is swept.
  void kill(connection* c) {
    c->dead = true;
    c->tell_object = true;
  }

  // Frees dead connections unless an emission is walking the list. Only
  // then are their objects told (unless they are still connected
  // otherwise), so that an object destroyed meanwhile still finds this
  // signal and clears its connections first.
  void sweep() {
    if (emissions_ != nullptr) return;
    for (connection* c : connections_) {
      if (!c->dead || !c->tell_object) continue;
      has_slots_interface* object = c->object();
      bool still_connected = false;
      for (connection* other : connections_) {
        if (other->object() == object) {
          if (!other->dead) still_connected = true;
          other->tell_object = false;
        }
      }
      if (!still_connected) object->signal_disconnect(this);
    }
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->dead) {
        delete *it;
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;  // guards connections_ and emissions_; never held while a slot runs
  std::condition_variable emissions_changed_;  // an emission ended
  std::list<connection*> connections_;
  call_in_progress* emissions_ = nullptr;  // the emissions walking connections_
};

// Arity-named forms for declarations written in that style.
template <class... A> using signal0 = signal<>;
template <class A1> using signal1 = signal<A1>;
template <class A1, class A2> using signal2 = signal<A1, A2>;
template <class A1, class A2, class A3> using signal3 = signal<A1, A2, A3>;
template <class A1, class A2, class A3, class A4> using signal4 = signal<A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5>
using signal5 = signal<A1, A2, A3, A4, A5>;

}  // namespace sigslot

#endif  // BASE_SIGSLOT_H_
