// Binds the portable extension to old glibc symbol versions, so the wheel installs on systems
// with glibc 2.18 or newer although it is built on a newer one.
//
// Linking libstdc++ statically (so the module needs no GLIBCXX_3.4.30) pulls in references to
// symbols that newer glibc versions re-exported under new version tags: the pthread functions
// moved into libc (2.34; the companion module's thread pool adds pthread_create and
// pthread_join), stat became a real function (2.33), exp/log/pow lost their error wrappers
// (2.29); __libc_single_threaded (2.32), getentropy (2.25) and arc4random (2.36) are new. Each
// gets a definition here, hidden inside the module, that forwards to the old and still exported
// version (or to the system call), so the static link resolves to these instead of the new tags.
// Only the portable build compiles this file.
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The module is compiled with hidden visibility, so none of these leaves it.
#define TARMELIX_COMPAT extern "C"

// The old version of `name`, reachable as `name##_v2_2_5`.
#define TARMELIX_OLD_SYMBOL(name) __asm__(".symver " #name "_v2_2_5, " #name "@GLIBC_2.2.5")

TARMELIX_OLD_SYMBOL(exp);
TARMELIX_OLD_SYMBOL(log);
TARMELIX_OLD_SYMBOL(pow);
TARMELIX_OLD_SYMBOL(pthread_once);
TARMELIX_OLD_SYMBOL(pthread_create);
TARMELIX_OLD_SYMBOL(pthread_join);
TARMELIX_OLD_SYMBOL(pthread_key_create);
TARMELIX_OLD_SYMBOL(pthread_key_delete);
TARMELIX_OLD_SYMBOL(pthread_getspecific);
TARMELIX_OLD_SYMBOL(pthread_setspecific);
TARMELIX_OLD_SYMBOL(pthread_rwlock_rdlock);
TARMELIX_OLD_SYMBOL(pthread_rwlock_wrlock);
TARMELIX_OLD_SYMBOL(pthread_rwlock_unlock);
TARMELIX_OLD_SYMBOL(__xstat);
TARMELIX_OLD_SYMBOL(__lxstat);
TARMELIX_OLD_SYMBOL(__fxstat);
TARMELIX_OLD_SYMBOL(__fxstat64);

extern "C" {
double exp_v2_2_5(double);
double log_v2_2_5(double);
double pow_v2_2_5(double, double);
int pthread_once_v2_2_5(pthread_once_t*, void (*)());
int pthread_create_v2_2_5(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int pthread_join_v2_2_5(pthread_t, void**);
int pthread_key_create_v2_2_5(pthread_key_t*, void (*)(void*));
int pthread_key_delete_v2_2_5(pthread_key_t);
void* pthread_getspecific_v2_2_5(pthread_key_t);
int pthread_setspecific_v2_2_5(pthread_key_t, const void*);
int pthread_rwlock_rdlock_v2_2_5(pthread_rwlock_t*);
int pthread_rwlock_wrlock_v2_2_5(pthread_rwlock_t*);
int pthread_rwlock_unlock_v2_2_5(pthread_rwlock_t*);
int __xstat_v2_2_5(int, const char*, struct stat*);
int __lxstat_v2_2_5(int, const char*, struct stat*);
int __fxstat_v2_2_5(int, int, struct stat*);
int __fxstat64_v2_2_5(int, int, struct stat64*);
}

namespace {
constexpr int kStatVersion = 1;  // _STAT_VER of x86_64 glibc before 2.33
}

TARMELIX_COMPAT double exp(double x) { return exp_v2_2_5(x); }
TARMELIX_COMPAT double log(double x) { return log_v2_2_5(x); }
TARMELIX_COMPAT double pow(double x, double y) { return pow_v2_2_5(x, y); }

TARMELIX_COMPAT int pthread_once(pthread_once_t* once, void (*init)()) {
    return pthread_once_v2_2_5(once, init);
}
// std::thread (the companion module's thread pool).
TARMELIX_COMPAT int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                   void* (*start)(void*), void* argument) {
    return pthread_create_v2_2_5(thread, attributes, start, argument);
}
TARMELIX_COMPAT int pthread_join(pthread_t thread, void** result) {
    return pthread_join_v2_2_5(thread, result);
}
TARMELIX_COMPAT int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return pthread_key_create_v2_2_5(key, destructor);
}
// libstdc++ checks for threads through this weak alias of pthread_key_create.
TARMELIX_COMPAT int __pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return pthread_key_create_v2_2_5(key, destructor);
}
TARMELIX_COMPAT int pthread_key_delete(pthread_key_t key) { return pthread_key_delete_v2_2_5(key); }
TARMELIX_COMPAT void* pthread_getspecific(pthread_key_t key) {
    return pthread_getspecific_v2_2_5(key);
}
// glibc marks the value as never read, which makes GCC suspect an uninitialised pointer here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TARMELIX_COMPAT int pthread_setspecific(pthread_key_t key, const void* value) {
    return pthread_setspecific_v2_2_5(key, value);
}
#pragma GCC diagnostic pop
TARMELIX_COMPAT int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    return pthread_rwlock_rdlock_v2_2_5(lock);
}
TARMELIX_COMPAT int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    return pthread_rwlock_wrlock_v2_2_5(lock);
}
TARMELIX_COMPAT int pthread_rwlock_unlock(pthread_rwlock_t* lock) {
    return pthread_rwlock_unlock_v2_2_5(lock);
}

TARMELIX_COMPAT int stat(const char* path, struct stat* buffer) {
    return __xstat_v2_2_5(kStatVersion, path, buffer);
}
TARMELIX_COMPAT int lstat(const char* path, struct stat* buffer) {
    return __lxstat_v2_2_5(kStatVersion, path, buffer);
}
TARMELIX_COMPAT int fstat(int fd, struct stat* buffer) {
    return __fxstat_v2_2_5(kStatVersion, fd, buffer);
}
TARMELIX_COMPAT int fstat64(int fd, struct stat64* buffer) {
    return __fxstat64_v2_2_5(kStatVersion, fd, buffer);
}

// 0 tells libstdc++ the process may have threads, so reference counts always use atomics:
// always correct, and the embedding interpreter may well run threads.
extern "C" {
char __libc_single_threaded = 0;
}

namespace {

// The getrandom system call itself: glibc wraps it only from 2.25 on (the kernel has it since
// 3.17). Fills the whole buffer, retrying after interruptions.
int fill_random(void* buffer, std::size_t length) {
    std::size_t filled = 0;
    while (filled < length) {
        const long got =
            syscall(SYS_getrandom, static_cast<char*>(buffer) + filled, length - filled, 0);
        if (got < 0 && errno != EINTR) return -1;
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace

// std::random_device's sources (glibc 2.36 and 2.25).
TARMELIX_COMPAT std::uint32_t arc4random() {
    std::uint32_t value = 0;
    while (fill_random(&value, sizeof value) != 0) {
    }
    return value;
}
TARMELIX_COMPAT int getentropy(void* buffer, std::size_t length) {
    if (length > 256) {
        errno = EIO;
        return -1;
    }
    return fill_random(buffer, length);
}
