#include "app/base/PThreadMutex.h"

#include <cstdlib>

namespace pelomar {

namespace {

int posixType(PThreadMutex::PThreadMutexType type) {
    switch (type) {
        case PThreadMutex::PThreadMutexType::normal: return PTHREAD_MUTEX_NORMAL;
        case PThreadMutex::PThreadMutexType::recursive: return PTHREAD_MUTEX_RECURSIVE;
    }
    return PTHREAD_MUTEX_NORMAL;
}

}  // namespace

PThreadMutex::PThreadMutex(PThreadMutexType type) {
    pthread_mutexattr_t attributes;
    // Only an exhausted system fails here; there is nothing sensible to go on with.
    if (pthread_mutexattr_init(&attributes) != 0) std::abort();
    pthread_mutexattr_settype(&attributes, posixType(type));
    if (pthread_mutex_init(&unsafeMutex_, &attributes) != 0) std::abort();
    pthread_mutexattr_destroy(&attributes);
}

PThreadMutex::~PThreadMutex() {
    pthread_mutex_destroy(&unsafeMutex_);
}

static_assert(RawMutex<PThreadMutex>);

}  // namespace pelomar
