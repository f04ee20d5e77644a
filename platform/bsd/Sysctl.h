// The BSD kernel's sysctl, for the names the framework asks, answered from
// /proc (platform/bsd/SystemFiles.h) and the C library:
// - {CTL_KERN, KERN_PROC, KERN_PROC_ALL}: the table of every process, an
//   array of kinfo_proc records in ascending id order. The command name is
//   the kernel's (at most 15 characters on Linux); when it is cut, the last
//   component of the first argument takes its place if it starts with it,
//   kept to MAXCOMLEN characters. With oldp null, *oldlenp is set to a size
//   that holds the table with room for a few more processes.
// - {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid}: one kinfo_proc: the id, the
//   status, flags, parent and group of /proc/PID/stat with the short name
//   between its first '(' and last ')', and the effective user id. A process
//   that has ended (or may not be inspected) gives a zeroed record, status 0.
// - {CTL_KERN, KERN_ARGMAX}: an int, the argument area's size
//   (_SC_ARG_MAX, at most INT32_MAX).
// - {CTL_KERN, KERN_PROCARGS, pid}: the executable's path, a NUL, then the
//   command line's NUL-separated words, cut to *oldlenp bytes; nothing for a
//   process that has ended.
// - {CTL_VM, VM_LOADAVG}: a loadavg record from sysinfo(2).
// - {CTL_HW, HW_CPU_FREQ}: the processor's nominal frequency in hertz, a
//   uint64_t: cpu0's cpufreq base_frequency, else its cpuinfo_max_freq (both
//   in kHz), else the first "cpu MHz" of /proc/cpuinfo; ENOENT when none is
//   there.
// - {CTL_HW, HW_MEMSIZE}: the installed memory in bytes, a uint64_t
//   (_SC_PHYS_PAGES pages).
//
// With oldp null, *oldlenp is set to the size of the answer. Otherwise at
// most *oldlenp bytes are written and *oldlenp is set to the bytes written;
// too little room for a record fails with ENOMEM. Any other name fails with
// ENOTDIR, setting a value (newp) with EPERM, a null oldlenp with EFAULT,
// a process file that does not parse with EIO, another read failure with its
// errno. Returns 0, or -1 with errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct sysinfo;

enum : int {
    CTL_KERN = 1,
    CTL_VM = 2,
    CTL_HW = 6,
    HW_CPU_FREQ = 15,
    HW_MEMSIZE = 24,
    KERN_ARGMAX = 8,
    KERN_PROC = 14,
    KERN_PROCARGS = 38,
    KERN_PROC_ALL = 0,
    KERN_PROC_PID = 1,
    VM_LOADAVG = 2,
};

enum : int { MAXCOMLEN = 16 };

// Process statuses (p_stat).
enum : char { SIDL = 1, SRUN = 2, SSLEEP = 3, SSTOP = 4, SZOMB = 5 };

struct kinfo_proc {
    struct {
        int p_flag;
        char p_stat;
        pid_t p_pid;
        char p_comm[MAXCOMLEN + 1];
    } kp_proc;
    struct {
        struct {
            uid_t cr_uid;
        } e_ucred;
        pid_t e_ppid;
        pid_t e_pgid;
    } kp_eproc;
};

// The 1, 5 and 15 minute load averages, each ldavg / fscale.
struct loadavg {
    uint32_t ldavg[3];
    int32_t fscale;
};

int sysctl(int *name, unsigned int namelen, void *oldp, size_t *oldlenp, void *newp, size_t newlen);

namespace platform::bsd::testing {

// VM_LOADAVG asks this function in place of sysinfo(2); null restores it.
void setSystemInformation(int (*query)(struct sysinfo *info));

} // namespace platform::bsd::testing
