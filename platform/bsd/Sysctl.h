// The BSD kernel's sysctl, for the one name the framework asks: the table of
// every process, {CTL_KERN, KERN_PROC, KERN_PROC_ALL}, built from /proc.
//
// The table is an array of kinfo_proc records, one per process in
// ascending id order, with the id, the short command name and the effective
// user id. The command name is the kernel's (at most 15 characters on
// Linux); when it is cut, the last component of the first argument takes
// its place if it starts with it, kept to MAXCOMLEN characters.
//
// With oldp null, *oldlenp is set to a size that holds the table with room
// for a few more processes. Otherwise at most *oldlenp bytes are written and
// *oldlenp is set to the bytes written; too little room fails with ENOMEM.
// Any other name fails with ENOTDIR, setting a value (newp) with EPERM, a
// null oldlenp with EFAULT. Returns 0, or -1 with errno.
#pragma once

#include <cstddef>
#include <sys/types.h>

enum : int {
    CTL_KERN = 1,
    KERN_PROC = 14,
    KERN_PROC_ALL = 0,
};

enum : int { MAXCOMLEN = 16 };

struct kinfo_proc {
    struct {
        pid_t p_pid;
        char p_comm[MAXCOMLEN + 1];
    } kp_proc;
    struct {
        struct {
            uid_t cr_uid;
        } e_ucred;
    } kp_eproc;
};

int sysctl(int *name, unsigned int namelen, void *oldp, size_t *oldlenp, void *newp, size_t newlen);
