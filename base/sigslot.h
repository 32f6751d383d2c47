#ifndef BASE_SIGSLOT_H_
#define BASE_SIGSLOT_H_

// Signals and slots.
//
// A signal holds connections to member functions of objects that derive from
// has_slots<>. Emitting calls every connected slot on the emitting thread.
// Connect, disconnect and emission hold the signal's recursive lock, so an
// object that is being destroyed on one thread waits for an emission in
// progress on another thread before its destructor returns, and is never
// called afterwards. Once its has_slots destructor has begun, emissions
// that start later pass it by. A slot may disconnect itself (or others)
// from within an emission; disconnected connections are swept when the
// outermost emission ends, so emission allocates nothing, and the object is
// only told then, so that a slot that disconnects itself still holds back
// its object's destructor until the emission is over.
//
// The has_slots destructor runs after those of the derived classes: an
// object that may be destroyed while another thread emits to it calls
// disconnect_all() first in its own destructor, so that no slot runs while
// its members are being destroyed.

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <set>

namespace sigslot {

// Threading policies are kept as tags for the shape of declarations such as
// has_slots<single_threaded>; every signal locks regardless.
class single_threaded {};
class multi_threaded_local {};

class has_slots_interface;

class signal_base_interface {
 public:
  virtual void slot_disconnect(has_slots_interface* slot) = 0;

 protected:
  virtual ~signal_base_interface() = default;
};

// The signals an object is connected to. The bookkeeping is not virtual:
// signals call it from other threads, also while the object is in its
// destructor, and must not read its vtable meanwhile.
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

 protected:
  has_slots_interface() = default;
  has_slots_interface(const has_slots_interface&) = delete;
  has_slots_interface& operator=(const has_slots_interface&) = delete;
  virtual ~has_slots_interface() = default;

  void set_dying() { dying_.store(true, std::memory_order_release); }

  // Disconnects this object from every signal it is connected to. Each
  // signal's lock is taken in turn, which waits for its emissions in flight.
  void disconnect_all_senders() {
    for (;;) {
      signal_base_interface* sender = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (senders_.empty()) return;
        sender = *senders_.begin();
        senders_.erase(senders_.begin());
      }
      sender->slot_disconnect(this);
    }
  }

 private:
  std::mutex mutex_;  // guards senders_ only; never held while calling out
  std::set<signal_base_interface*> senders_;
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
  }

  void disconnect_all() { disconnect_all_senders(); }
};

template <class... Args>
class signal : public signal_base_interface {
 public:
  signal() = default;
  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;

  ~signal() override { disconnect_all(); }

  template <class T>
  void connect(T* object, void (T::*method)(Args...)) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    connections_.push_back(new member_connection<T>(object, method));
    object->signal_connect(this);
  }

  // Removes every connection to `object`.
  void disconnect(has_slots_interface* object) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (connection* c : connections_) {
      if (!c->dead) kill(c);
    }
    sweep();
  }

  bool is_empty() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::none_of(connections_.begin(), connections_.end(),
                        [](connection* c) { return !c->dead; });
  }

  void emit(Args... args) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++emitting_;
    for (connection* c : connections_) {
      if (!c->dead && !c->object()->dying()) c->call(args...);
    }
    --emitting_;
    sweep();
  }

  void operator()(Args... args) { emit(args...); }

  // Called by a slot owner's destructor; the object forgets this signal
  // itself.
  void slot_disconnect(has_slots_interface* object) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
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

  // Frees dead connections unless an emission on this thread is iterating.
  // Only then are their objects told (unless they are still connected
  // otherwise): an object that lists this signal waits for its emissions
  // when it is destroyed.
  void sweep() {
    if (emitting_ > 0) return;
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

  std::recursive_mutex mutex_;  // guards connections_ and emitting_
  std::list<connection*> connections_;
  int emitting_ = 0;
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
