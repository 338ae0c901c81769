// Objects of which every thread has its own, destroyed when the thread ends.
// thread_local objects with destructors are not used for them: with
// mingw-w64's emulated TLS the storage of such an object is freed at thread
// exit before its destructor runs (both are thread-specific-key destructors
// of winpthreads, the storage's first), so the destructor works on freed
// memory and can crash. Here the object sits on the heap under a key of its
// own whose destructor deletes it; it must not reach for another thread's
// object or a thread_local object with a destructor while it is destroyed.
#pragma once

#include <memory>

namespace varnel::detail {

// One thread-specific key: a pointer per thread, handed to `destroy` when
// that thread ends while it is not null.
class ThreadSlot {
public:
    explicit ThreadSlot(void (*destroy)(void*));
    void* get() const;
    void set(void* value) const;

private:
    unsigned key_;
};

// The calling thread's T, made on first use.
template <class T>
T& perThread() {
    static const ThreadSlot slot([](void* object) { delete static_cast<T*>(object); });
    if (void* object = slot.get()) return *static_cast<T*>(object);
    auto made = std::make_unique<T>();
    slot.set(made.get());
    return *made.release();
}

}  // namespace varnel::detail
