// libtop: samples the host (processor ticks, load averages, virtual-memory
// statistics, network and disk counters) and every process into one system
// record and a table of process records. Plain C, callable from C17 and
// C++; no exception leaves it.
//
// Calling order: libtop_init once; then rounds of libtop_sample, optionally
// libtop_psort, then libtop_piterate until it returns NULL; libtop_tsamp at
// any time after libtop_init; libtop_fini last. The state is the process's
// own (one libtop per process) and has no lock: use it from one thread at a
// time. libtop_init and libtop_sample answer 0 on success and 1 on failure,
// after one message to the printer given to libtop_init (printf-style, no
// trailing newline; the default printer discards them); running out of
// memory fails without a message. A failed sample leaves the record partly
// updated; a failed libtop_init releases what it acquired, so it may be
// called again.
//
// In each triple of system figures the plain field holds the latest sample,
// begin_ the first (the processor ticks and times: libtop_init's) and prev_
// the one before the latest. Process records are created when a process is
// first met and dropped lazily, by the first libtop_psort or unsorted
// libtop_piterate after a sample that did not see the process. Sizes are in
// bytes; times of day and processor times are struct timeval values.
//
// Precondition failures (a psort or piterate before any sample, a state
// above LIBTOP_STATE_MAX) print "FILE:LINE: failed assertion `EXPRESSION'"
// and abort.
#pragma once

#include <stdint.h>
#include <sys/time.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LIBTOP_STATE_ZOMBIE 0
#define LIBTOP_STATE_RUN 1
#define LIBTOP_STATE_STUCK 2
#define LIBTOP_STATE_SLEEP 3
#define LIBTOP_STATE_IDLE 4
#define LIBTOP_STATE_STOP 5
#define LIBTOP_STATE_HALT 6
#define LIBTOP_STATE_UNKNOWN 7
#define LIBTOP_STATE_MAX 7

// The launcher whose processes are named after their second argument.
#define LIBTOP_LAUNCHER_NAME "tessiklaunch"

// Processor ticks, indexed user, system, idle, nice.
enum { LIBTOP_CPU_USER = 0, LIBTOP_CPU_SYSTEM = 1, LIBTOP_CPU_IDLE = 2, LIBTOP_CPU_NICE = 3 };

// The host's virtual-memory statistics, in pages (counts of events for the
// last eight).
typedef struct {
    uint32_t free_count;
    uint32_t active_count;
    uint32_t inactive_count;
    uint32_t wire_count;
    uint32_t zero_fill_count;
    uint32_t reactivations;
    uint32_t pageins;
    uint32_t pageouts;
    uint32_t faults;
    uint32_t cow_faults;
    uint32_t lookups;
    uint32_t hits;
} libtop_vm_stats_t;

// A process's event counters.
typedef struct {
    int32_t faults;
    int32_t pageins;
    int32_t cow_faults;
    int32_t messages_sent;
    int32_t messages_received;
    int32_t syscalls_mach;
    int32_t syscalls_unix;
    int32_t csw;
} libtop_events_t;

typedef struct {
    uint32_t seq; // 0 after libtop_init, one more for each sample
    uint32_t proc_count;
    uint32_t cpu_ticks[4];
    uint32_t begin_cpu_ticks[4];
    uint32_t prev_cpu_ticks[4];
    float load_avg[3]; // over 1, 5 and 15 minutes
    struct timeval time;
    struct timeval begin_time;
    struct timeval prev_time;
    uint32_t thread_count;
    uint32_t page_size;
    libtop_vm_stats_t vm_stats;
    libtop_vm_stats_t begin_vm_stats;
    libtop_vm_stats_t prev_vm_stats;
    uint32_t region_count;
    uint64_t shared_resident;
    uint64_t private_resident;
    uint64_t virtual_size;
    uint64_t shared_lib_private;
    uint64_t shared_lib_vsize;
    uint32_t shared_lib_count;
    uint32_t shared_lib_code;
    uint32_t shared_lib_data;
    uint32_t shared_lib_other;
    uint32_t state_counts[LIBTOP_STATE_MAX + 1];
    // Summed over the network interfaces whose names do not begin with "lo".
    uint64_t net_packets_in, begin_net_packets_in, prev_net_packets_in;
    uint64_t net_packets_out, begin_net_packets_out, prev_net_packets_out;
    uint64_t net_bytes_in, begin_net_bytes_in, prev_net_bytes_in;
    uint64_t net_bytes_out, begin_net_bytes_out, prev_net_bytes_out;
    // Summed over the block-storage drivers.
    uint64_t disk_reads, begin_disk_reads, prev_disk_reads;
    uint64_t disk_writes, begin_disk_writes, prev_disk_writes;
    uint64_t disk_bytes_read, begin_disk_bytes_read, prev_disk_bytes_read;
    uint64_t disk_bytes_written, begin_disk_bytes_written, prev_disk_bytes_written;
} libtop_tsamp_t;

typedef struct {
    uint32_t uid; // effective user id
    pid_t pid;
    pid_t ppid;
    pid_t pgid;
    uint64_t resident_bytes;
    uint64_t virtual_bytes;
    uint64_t private_resident_bytes;
    uint64_t private_virtual_bytes;
    uint64_t shared_resident_bytes;
    uint32_t region_count;
    uint64_t prev_resident_bytes;
    uint64_t prev_private_virtual_bytes;
    uint64_t prev_virtual_bytes;
    uint64_t prev_private_resident_bytes;
    uint64_t prev_shared_resident_bytes;
    uint32_t thread_count;
    uint32_t port_count;
    uint32_t prev_port_count;
    uint32_t state; // LIBTOP_STATE_*
    struct timeval total_time;
    struct timeval begin_total_time;
    struct timeval prev_total_time;
    libtop_events_t events;
    libtop_events_t begin_events;
    libtop_events_t prev_events;
    char *command;
    uint32_t seq;      // the sample that last updated the record
    uint32_t prev_seq; // seq before that update; 0 for a new record
} libtop_psamp_t;

typedef struct libtop_pinfo_s libtop_pinfo_t;

typedef struct {
    libtop_pinfo_t *parent;
    libtop_pinfo_t *left;
    libtop_pinfo_t *right;
    int red;
} libtop_rb_links_t;

struct libtop_pinfo_s {
    libtop_psamp_t psamp;
    libtop_rb_links_t pid_links;
    libtop_rb_links_t sort_links;
    uint32_t proc_flags;
    // 1: never walk the regions, 2: always, else as the sample's reg flag asks.
    uint32_t region_mode;
    int in_shared_region;
};

// The printer: the user data given to libtop_init, a format and its arguments.
typedef int libtop_print_t(void *a_user_data, const char *a_format, ...);
// -1 places a before b; any other value places a after b.
typedef int libtop_sort_t(void *a_data, const libtop_pinfo_t *a, const libtop_pinfo_t *b);

// A NULL printer selects the default one, and then the user data is NULL.
int libtop_init(libtop_print_t *a_print, void *a_user_data);
void libtop_fini(void);
// a_reg walks every process's memory regions; a_fw samples the shared
// library range of this process.
int libtop_sample(int a_reg, int a_fw);
const libtop_tsamp_t *libtop_tsamp(void);
// Orders the records of the latest sample by a_sort (equal ones in pid
// order) and drops the others; sets proc_count.
void libtop_psort(libtop_sort_t *a_sort, void *a_data);
// The next live record (pid order after a sample, else the sort's order),
// or NULL at the end, after which iteration starts again.
const libtop_pinfo_t *libtop_piterate(void);
// Sets a process's region mode; 1 when it has no record.
int libtop_preg(pid_t a_pid, uint32_t a_mode);
// At most 8 characters of the user's login name, kept by libtop; NULL when
// the password database has no entry.
const char *libtop_username(uid_t a_uid);
// "zombie", "running", "stuck", "sleeping", "idle", "stopped", "halted" or
// "unknown".
const char *libtop_state_str(uint32_t a_state);

#ifdef __cplusplus
}
#endif
