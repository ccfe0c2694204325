#pragma once

// Lock annotations for clang's thread-safety analysis (-Wthread-safety): a
// field says which mutex guards it, a function which it needs held or must
// not hold, and the compiler checks every access. Other compilers see
// nothing. The analysis knows only annotated mutex types: use Mutex and
// MutexLock from common/Mutex.h where these are used.
#if defined(__clang__)
#define TAVRIN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVRIN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TAVRIN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TAVRIN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TAVRIN_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TAVRIN_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TAVRIN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TAVRIN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TAVRIN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAVRIN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TAVRIN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TAVRIN_THREAD_ANNOTATION(no_thread_safety_analysis)
