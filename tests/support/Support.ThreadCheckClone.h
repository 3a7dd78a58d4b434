#pragma once
// Thread-checker builds only; included once per test program, by its main.
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs on the
// parent's memory until it execs. GCC 12's thread checker takes every clone for a fork
// and runs its after-fork hook in that child, on the parent's own checker state: from
// then on it follows none of the program's locks (each later access under a lock is
// reported as a race) or ends the program when it next starts a thread. A clone that
// shares the memory goes straight to the C library here; a fork-like one still goes
// through the checker.
#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*AFn)(void*), void* AStack, int AFlags, void* AArg, ...) noexcept
{
    va_list rest;
    va_start(rest, AArg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const TClone checked = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    static const TClone plain = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return libc ? reinterpret_cast<TClone>(dlsym(libc, "clone")) : TClone(nullptr);
    }();
    const TClone target = (AFlags & CLONE_VM) && plain ? plain : checked;
    return target(AFn, AStack, AFlags, AArg, parentTid, tls, childTid);
}
#endif
