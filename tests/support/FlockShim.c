/* flock as storage without locks answers it (NFS without its lock manager,
 * Lustre mounted without flock): -1 with the errno given as a number in
 * KADRELLO_FLOCK_FAILS while that is set, the real call otherwise. Linked
 * into a test program it replaces the C library's flock for the whole
 * program; built on its own it is a shim for LD_PRELOAD. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

int flock(int fd, int operation) {
    const char *fails = getenv("KADRELLO_FLOCK_FAILS");
    if (fails != NULL && *fails != '\0') {
        errno = atoi(fails);
        return -1;
    }
    return (int)syscall(SYS_flock, fd, operation);
}
