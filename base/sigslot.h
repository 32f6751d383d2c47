#ifndef BASE_SIGSLOT_H_
#define BASE_SIGSLOT_H_

// Signals and slots.
//
// A signal holds connections to member functions of objects that derive from
// has_slots<>. Emitting calls every connected slot on the emitting thread.
// Connect, disconnect and emission hold the signal's recursive lock, so an
// object that is being destroyed on one thread waits for an emission in
// progress on another thread before its destructor returns, and is never
// called afterwards. A slot may disconnect itself (or others) from within an
// emission; disconnected connections are swept when the outermost emission
// ends, so emission allocates nothing.

#include <algorithm>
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

class has_slots_interface {
 public:
  virtual void signal_connect(signal_base_interface* sender) = 0;
  virtual void signal_disconnect(signal_base_interface* sender) = 0;

 protected:
  virtual ~has_slots_interface() = default;
};

template <class mt_policy = single_threaded>
class has_slots : public has_slots_interface {
 public:
  has_slots() = default;
  has_slots(const has_slots&) : has_slots() {}
  has_slots& operator=(const has_slots&) { return *this; }
  ~has_slots() override { disconnect_all(); }

  void signal_connect(signal_base_interface* sender) override {
    std::lock_guard<std::mutex> lock(mutex_);
    senders_.insert(sender);
  }

  void signal_disconnect(signal_base_interface* sender) override {
    std::lock_guard<std::mutex> lock(mutex_);
    senders_.erase(sender);
  }

  // Disconnects this object from every signal it is connected to. Each
  // signal's lock is taken in turn, which waits for its emissions in flight.
  void disconnect_all() {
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
        c->dead = true;
        found = true;
      }
    }
    if (found) {
      object->signal_disconnect(this);
      sweep();
    }
  }

  void disconnect_all() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (connection* c : connections_) {
      if (!c->dead) {
        c->dead = true;
        c->object()->signal_disconnect(this);
      }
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
      if (!c->dead) c->call(args...);
    }
    --emitting_;
    sweep();
  }

  void operator()(Args... args) { emit(args...); }

  // Called by a slot owner's destructor.
  void slot_disconnect(has_slots_interface* object) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (connection* c : connections_) {
      if (c->object() == object) c->dead = true;
    }
    sweep();
  }

 private:
  struct connection {
    virtual ~connection() = default;
    virtual has_slots_interface* object() const = 0;
    virtual void call(Args... args) = 0;
    bool dead = false;
  };

  template <class T>
  struct member_connection : connection {
    member_connection(T* o, void (T::*m)(Args...)) : obj(o), method(m) {}
    has_slots_interface* object() const override { return obj; }
    void call(Args... args) override { (obj->*method)(args...); }
    T* obj;
    void (T::*method)(Args...);
  };

  // Frees dead connections unless an emission on this thread is iterating.
  void sweep() {
    if (emitting_ > 0) return;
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
