// Objects of which every thread has its own, destroyed when the thread ends.
// thread_local objects with destructors are not used for them: with
// mingw-w64's emulated TLS the storage of such an object is freed at thread
// exit before its destructor runs (both are thread-specific-key destructors
// of winpthreads, the storage's first), so the destructor works on freed
// memory and can crash. Here the object sits on the heap under a key of its
// own whose destructor deletes it. A destructor run at thread exit may find
// another per-thread object gone already: using it makes a new one, which the
// next round of key destructors destroys in turn.
#pragma once

#include <cstddef>
#include <memory>

namespace varnel::detail {

// One thread-specific key: a pointer per thread, handed to `destroy` when
// that thread ends while it is not null.
class ThreadSlot {
public:
    explicit ThreadSlot(void (*destroy)(void*));
    void* get() const;
    // Sets the calling thread's object (not null), counted until destroyed() is called for it.
    void set(void* object) const;
    static void destroyed();
    // The per-thread objects living now, in every thread: a library that
    // holds some must stay loaded, or their destructors would be lost.
    static std::size_t live();

private:
    unsigned key_;
};

// The key of the T objects of one user: Tag, a type of the user's own, keeps two
// users of one common type (an exception_ptr, a shared_ptr) apart.
template <class T, class Tag>
const ThreadSlot& slotOf() {
    static const ThreadSlot slot([](void* object) {
        delete static_cast<T*>(object);
        ThreadSlot::destroyed();
    });
    return slot;
}

// The calling thread's T, made on first use.
template <class T, class Tag = T>
T& perThread() {
    if (T* object = static_cast<T*>(slotOf<T, Tag>().get())) return *object;
    auto made = std::make_unique<T>();
    slotOf<T, Tag>().set(made.get());
    return *made.release();
}

// The calling thread's T if it was made, else null; makes nothing.
template <class T, class Tag = T>
T* perThreadIfMade() {
    return static_cast<T*>(slotOf<T, Tag>().get());
}

}  // namespace varnel::detail
