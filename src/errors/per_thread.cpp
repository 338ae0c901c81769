/*
 * Implements ThreadSlot over a POSIX thread-specific key and keeps a count across all threads of
 * the objects stored through set whose key destructor has not yet called destroyed.
 */
#include "errors/per_thread.h"

#include <pthread.h>

#include <atomic>
#include <system_error>
#include <type_traits>

namespace varnel::detail {

// The header declares key_ as unsigned, so pthread_key_t must be exactly that type.
static_assert(std::is_same_v<pthread_key_t, unsigned>);

namespace {
std::atomic<std::size_t> liveObjects{0};
}

ThreadSlot::ThreadSlot(void (*destroy)(void*)) : key_(0) {
    if (const int error = pthread_key_create(&key_, destroy))
        throw std::system_error(error, std::generic_category(), "pthread_key_create");
}

void* ThreadSlot::get() const { return pthread_getspecific(key_); }

void ThreadSlot::set(void* object) const {
    if (const int error = pthread_setspecific(key_, object))
        throw std::system_error(error, std::generic_category(), "pthread_setspecific");
    // The count rises only after pthread_setspecific succeeds.
    ++liveObjects;
}

void ThreadSlot::destroyed() { --liveObjects; }

std::size_t ThreadSlot::live() { return liveObjects; }

}  // namespace varnel::detail
