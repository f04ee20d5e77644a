// libtop's process table: one record per process in a tree ordered by pid,
// updated from the tasks of every processor set at each sample, with the
// memory objects its regions map shared out through one table.
#include "tessik/libtop/internal/Allocation.h"
#include "tessik/libtop/internal/Assert.h"
#include "tessik/libtop/internal/State.h"

#include "platform/bsd/Sysctl.h"
#include "platform/mach/MachHost.h"
#include "platform/mach/MachTask.h"
#include "platform/mach/MachVM.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <pwd.h>

namespace tessik::libtop {

namespace {

// The two ends are inclusive: 0xAFFFFFFF - 0x90000000 + 1 = 0x20000000, which is the size
// kSharedRegionSize takes off a process's virtual size. Change the three together.
constexpr vm_address_t kSharedLibraryStart = 0x90000000;
constexpr vm_address_t kSharedLibraryEnd = 0xAFFFFFFF;
constexpr uint64_t kSharedRegionSize = 0x20000000;

// chi has to stay the first member: libtop_p_tables_delete releases the chi pointer that
// dch_remove_iterate hands back, and that frees the whole entry only while both have the same
// address.
struct UserName {
    chi_t chi;
    uint32_t uid;
    // Eight characters and the terminator.
    char name[9];
};

// What one region walk has summed for its process.
struct RegionWalk {
    libtop_pinfo_t *pinfo;
    // Kept apart from the record until the walk ends, because a later region of the same object
    // can still take back what an earlier one added.
    int64_t adjustment; // private resident memory of objects only this process maps
};

// Indexed by the LIBTOP_STATE_ values, so the order here must follow theirs.
const char *const kStateNames[LIBTOP_STATE_MAX + 1] = {"zombie", "running", "stuck",  "sleeping",
                                                       "idle",   "stopped", "halted", "unknown"};

// The record owns its command string. Callers take the record out of ptree first, since the tree's
// links lie inside the memory freed here.
void libtop_p_pinfo_free(libtop_pinfo_t *a_pinfo) {
    release(a_pinfo->psamp.command);
    release(a_pinfo);
}

void libtop_p_count_state(uint32_t a_state) { tsamp.state_counts[a_state]++; }

// Ends a task update after a step that did not succeed: -1, the process has
// gone (it counts as a zombie and the sample goes on); 1, the sample fails.
int libtop_p_step_end(int a_step) {
    // A result of 1 is not counted here because the failing step has already counted the process
    // under the state it had worked out; counting again would enter it twice.
    if (a_step < 0) {
        libtop_p_count_state(LIBTOP_STATE_ZOMBIE);
        return 0;
    }
    return 1;
}

// Keeps tv_usec below one million by carrying: 700000 + 600000 gives 1300000, which becomes one
// more second and 300000 microseconds.
void libtop_p_time_add(struct timeval &a_total, const time_value_t &a_time) {
    a_total.tv_sec += a_time.seconds;
    a_total.tv_usec += a_time.microseconds;
    if (a_total.tv_usec > 999999) {
        a_total.tv_sec += a_total.tv_usec / 1000000;
        a_total.tv_usec %= 1000000;
    }
}

// The returned number doubles as a rank, as libtop_p_threads_update keeps the lowest one among a
// process's threads. A waiting thread with sleep_time 0 gives 3 (sleeping), one with sleep_time 25
// gives 4 (idle), and a single running thread beside them makes the process 1 (running).
uint32_t libtop_p_mach_state_order(integer_t a_run_state, integer_t a_sleep_time) {
    switch (a_run_state) {
    case TH_STATE_RUNNING:
        return LIBTOP_STATE_RUN;
    case TH_STATE_STOPPED:
        return LIBTOP_STATE_STOP;
    case TH_STATE_WAITING:
        return a_sleep_time > 0 ? LIBTOP_STATE_IDLE : LIBTOP_STATE_SLEEP;
    case TH_STATE_UNINTERRUPTIBLE:
        return LIBTOP_STATE_STUCK;
    case TH_STATE_HALTED:
        return LIBTOP_STATE_HALT;
    default:
        return LIBTOP_STATE_UNKNOWN;
    }
}

int libtop_p_pinfo_pid_comp(void *, const libtop_pinfo_t *a, const libtop_pinfo_t *b) {
    return a->psamp.pid < b->psamp.pid ? -1 : (a->psamp.pid > b->psamp.pid ? 1 : 0);
}

// Passes the caller's comparison and its data on to the sort tree; the tree's own data argument is
// unused. libtop_psort sets both before it inserts anything.
int libtop_p_pinfo_comp(void *, const libtop_pinfo_t *a, const libtop_pinfo_t *b) {
    return state.sort(state.sort_data, a, b);
}

// Object pool: spares are the first oinfo_nspares records from the ring's head.
ObjectInfo *libtop_p_oinfo_take() {
    // Moving the head on is all it takes to use a spare: the ring is circular, so the old head
    // becomes its tail, behind the remaining spares. With A, B, C all spare, taking A leaves B as
    // head, two spares, and A last. Records stay linked in the ring while in use, which is how
    // libtop_p_tables_delete finds them all.
    if (state.oinfo_nspares > 0) {
        ObjectInfo *record = state.oinfo_list;
        state.oinfo_list = record->next;
        state.oinfo_nspares--;
        return record;
    }
    auto *record = static_cast<ObjectInfo *>(allocate(sizeof(ObjectInfo)));
    if (record == nullptr) {
        return nullptr;
    }
    // With no spares left, the new record goes in at the tail and the head stays put; a first
    // record is linked to itself so that the ring is never open-ended.
    if (state.oinfo_list == nullptr) {
        record->next = record->prev = record;
        state.oinfo_list = record;
    } else {
        record->next = state.oinfo_list;
        record->prev = state.oinfo_list->prev;
        record->prev->next = record;
        state.oinfo_list->prev = record;
    }
    return record;
}

void libtop_p_oinfo_reset() {
    // The count must be read before the table is cleared. Each record taken is also put in the
    // hash, so spares plus hashed records make up the whole ring: 4 spares and 6 hashed become 10
    // spares.
    state.oinfo_nspares += dch_count(state.oinfo_hash);
    dch_clear(state.oinfo_hash);
}

// The object's record for this process's walk, found or made; null when
// memory runs out.
ObjectInfo *libtop_p_oinfo_insert(libtop_pinfo_t *a_pinfo, const vm_region_top_info &a_info, int a_share_mode,
                                  uint64_t a_size) {
    uintptr_t found = 0;
    if (dch_search(state.oinfo_hash, a_info.obj_id, &found) == 0) {
        auto *record = reinterpret_cast<ObjectInfo *>(found);
        // proc_refs counts the regions of one process. When another process meets the object, the
        // count restarts and the increment below makes it 1, which tells libtop_p_object_account
        // that nothing has been booked for this process yet.
        if (record->pinfo != a_pinfo) {
            record->proc_refs = 0;
            record->pinfo = a_pinfo;
        }
        record->size += a_size;
        record->proc_refs++;
        return record;
    }
    ObjectInfo *record = libtop_p_oinfo_take();
    if (record == nullptr) {
        return nullptr;
    }
    // The page count, reference count and share mode are taken from the first region seen; later
    // regions add to size and proc_refs. The saved mode and the booked byte counts are not set
    // here, though a recycled record may hold old ones: libtop_p_object_account reads them only
    // when proc_refs is above 1 and sets them on each pass.
    record->pinfo = a_pinfo;
    record->obj_id = a_info.obj_id;
    record->size = a_size;
    record->share_mode = a_share_mode;
    record->resident_pages = a_info.shared_pages_resident;
    record->ref_count = a_info.ref_count;
    record->proc_refs = 1;
    // The hash entry is the chi inside the record, so the record must not be freed while it is in
    // the table.
    dch_insert(state.oinfo_hash, a_info.obj_id, reinterpret_cast<uintptr_t>(record), &record->chi);
    return record;
}

// Shares a region's object out: memory that only this process maps counts
// as its private memory, once; other objects count once as its shared memory.
int libtop_p_object_account(RegionWalk &a_walk, const vm_region_top_info &a_info, int a_share_mode, uint64_t a_size) {
    libtop_psamp_t &psamp = a_walk.pinfo->psamp;
    ObjectInfo *record = libtop_p_oinfo_insert(a_walk.pinfo, a_info, a_share_mode, a_size);
    if (record == nullptr) {
        return 1;
    }
    // The object was already booked for this process, so the earlier booking is undone and made
    // again with the new count. Example: a shared object with ref_count 2 and 10 resident pages of
    // 4096 bytes. The first region books 40960 bytes as shared. The second takes them back, finds
    // 2 == 2, and books 40960 as private resident and the size of both regions as private virtual.
    if (record->proc_refs > 1) {
        // Restores the mode that the private booking replaced. Otherwise the record would stay
        // SM_PRIVATE_ALIASED, neither test below would match on a further region, and the object
        // would drop out of both sums.
        if (record->saved_share_mode != SM_EMPTY) {
            record->share_mode = record->saved_share_mode;
        }
        psamp.private_virtual_bytes -= record->private_vsize;
        a_walk.adjustment -= int64_t(record->private_bytes);
        psamp.shared_resident_bytes -= record->shared_bytes;
    }
    record->shared_bytes = 0;
    record->saved_share_mode = SM_EMPTY;
    record->private_bytes = 0;
    record->private_vsize = 0;
    const uint64_t resident = uint64_t(record->resident_pages) * tsamp.page_size;
    // As many regions in this process as references in total means nobody else maps the object. A
    // copy-on-write object does not qualify and stays shared.
    if (record->share_mode == SM_SHARED && record->ref_count == record->proc_refs) {
        record->saved_share_mode = SM_SHARED;
        record->share_mode = SM_PRIVATE_ALIASED;
        record->private_bytes = resident;
        a_walk.adjustment += int64_t(resident);
        record->private_vsize = record->size;
        psamp.private_virtual_bytes += record->size;
    }
    if (record->share_mode != SM_PRIVATE_ALIASED) {
        record->shared_bytes += resident;
        psamp.shared_resident_bytes += resident;
    }
    return 0;
}

// Counts one region outside the shared-library range (or a private one in it).
int libtop_p_region_count(RegionWalk &a_walk, const vm_region_top_info &a_info, uint64_t a_size) {
    libtop_psamp_t &psamp = a_walk.pinfo->psamp;
    const uint64_t privateBytes = uint64_t(a_info.private_pages_resident) * tsamp.page_size;
    const uint64_t sharedBytes = uint64_t(a_info.shared_pages_resident) * tsamp.page_size;
    const bool kernel = psamp.pid == 0;
    // Counted ahead of the share mode, so empty regions are included in the region count.
    psamp.region_count++;
    switch (a_info.share_mode) {
    case SM_PRIVATE:
        psamp.private_resident_bytes += privateBytes;
        psamp.private_virtual_bytes += a_size;
        return 0;
    case SM_COW:
        // The sole holder of a copy-on-write object has its shared pages counted as private too.
        // With 4 shared and 2 private pages of 4096 bytes, 16384 is added here and 8192 after the
        // branch, 24576 in all, and the whole region counts as private virtual memory.
        if (a_info.ref_count == 1) {
            psamp.private_virtual_bytes += a_size;
            psamp.private_resident_bytes += sharedBytes;
        } else if (kernel) {
            psamp.private_resident_bytes += privateBytes;
            psamp.private_virtual_bytes += privateBytes;
            return 0;
        } else {
            if (libtop_p_object_account(a_walk, a_info, SM_COW, a_size) != 0) {
                return 1;
            }
            // Only the pages already copied count as private virtual memory, not the full region;
            // the object behind it has been booked as shared above.
            psamp.private_virtual_bytes += privateBytes;
        }
        psamp.private_resident_bytes += privateBytes;
        return 0;
    case SM_SHARED:
        return kernel ? 0 : libtop_p_object_account(a_walk, a_info, SM_SHARED, a_size);
    default:
        // Empty regions, and modes the host's regions never show, add nothing more.
        return 0;
    }
}

// Walks a task's regions; 1 when memory runs out.
int libtop_p_regions_update(task_t a_task, libtop_pinfo_t *a_pinfo) {
    libtop_psamp_t &psamp = a_pinfo->psamp;
    RegionWalk walk{a_pinfo, 0};
    a_pinfo->in_shared_region = 0;
    vm_address_t address = 0;
    for (;;) {
        vm_region_top_info info{};
        vm_size_t size = 0;
        mach_msg_type_number_t count = VM_REGION_TOP_INFO_COUNT;
        mach_port_t object = MACH_PORT_NULL;
        // vm_region moves address up to the next region at or above it, so gaps need no handling.
        // Any failure, including the end of the address space, ends the walk and keeps what was
        // summed so far.
        if (vm_region(a_task, &address, &size, VM_REGION_TOP_INFO, reinterpret_cast<vm_region_info_t>(&info), &count,
                      &object) != KERN_SUCCESS) {
            break;
        }
        bool counted = true;
        // Private pages of every region in the library range go to the host-wide library figure,
        // but only SM_PRIVATE regions are also counted for the process.
        if (address >= kSharedLibraryStart && address <= kSharedLibraryEnd) {
            tsamp.shared_lib_private += uint64_t(info.private_pages_resident) * tsamp.page_size;
            if (a_pinfo->in_shared_region == 0 && info.share_mode == SM_EMPTY) {
                vm_region_basic_info_64 basic{};
                // The second query gets its own address and size, since it writes to both and the
                // walk still needs the originals to step on.
                vm_address_t basicAddress = address;
                vm_size_t basicSize = 0;
                mach_msg_type_number_t basicCount = VM_REGION_BASIC_INFO_COUNT_64;
                if (vm_region_64(a_task, &basicAddress, &basicSize, VM_REGION_BASIC_INFO_64,
                                 reinterpret_cast<vm_region_info_t>(&basic), &basicCount, &object) != KERN_SUCCESS) {
                    break;
                }
                if (basic.reserved != 0) {
                    a_pinfo->in_shared_region = 1;
                }
            }
            counted = info.share_mode == SM_PRIVATE;
        }
        if (counted && libtop_p_region_count(walk, info, size) != 0) {
            return 1;
        }
        // Stops on a zero size, which would repeat the same region for ever, and on wrap-around at
        // the top: with 32-bit addresses, 0xFFFFF000 + 0x1000 is 0, and the walk would start over.
        if (address + size <= address) {
            break;
        }
        address += size;
    }
    // The adjustment is final only now, and it must be in before the process's figure is added to
    // the host total.
    psamp.private_resident_bytes += uint64_t(walk.adjustment);
    tsamp.region_count += psamp.region_count;
    tsamp.private_resident += psamp.private_resident_bytes;
    return 0;
}

// The command name: the short name, or for the launcher the last component
// of the process's first argument.
int libtop_p_proc_command(libtop_pinfo_t *a_pinfo, const kinfo_proc &a_kinfo) {
    // Released and cleared first, so that a failure below leaves a null pointer and not a dangling
    // one.
    release(a_pinfo->psamp.command);
    a_pinfo->psamp.command = nullptr;
    const char *name = a_kinfo.kp_proc.p_comm;
    char launcher[] = "(" LIBTOP_LAUNCHER_NAME ")";
    if (std::strcmp(name, LIBTOP_LAUNCHER_NAME) == 0) {
        LIBTOP_ASSERT(a_pinfo->psamp.pid != 0);
        int mib[] = {CTL_KERN, KERN_PROCARGS, a_pinfo->psamp.pid};
        // On entry the capacity of state.arg, on return the number of bytes filled in; the parsing
        // below is bounded by the latter.
        size_t size = size_t(state.argmax);
        if (sysctl(mib, 3, state.arg, &size, nullptr, 0) != 0) {
            libtop_p_print("%s(): Error in sysctl(): %s", "libtop_p_proc_command", std::strerror(errno));
            return 1;
        }
        const char *area = state.arg;
        const char *end = area + size;
        const char *word = static_cast<const char *>(std::memchr(area, '\0', size));
        // The fallback is the launcher's name in parentheses, kept when the argument area has no
        // second string or that string is not terminated within the area.
        name = launcher;
        if (word != nullptr) {
            // Skips the first string's terminator and any padding. An area of "/bin/tessiklaunch",
            // several NULs and "/Apps/Clock/Clock" yields "Clock". If only NULs follow, word
            // reaches end, the next search covers zero bytes, and the fallback stands.
            while (word < end && *word == '\0') {
                word++;
            }
            const char *wordEnd = static_cast<const char *>(std::memchr(word, '\0', size_t(end - word)));
            if (word < end && wordEnd != nullptr) {
                const char *slash = std::strrchr(word, '/');
                name = slash != nullptr ? slash + 1 : word;
            }
        }
    }
    const size_t length = std::strlen(name) + 1;
    // name may point into the caller's kinfo, the local array or state.arg, which the next
    // launcher process overwrites, so the record needs its own copy.
    a_pinfo->psamp.command = static_cast<char *>(allocate(length));
    if (a_pinfo->psamp.command == nullptr) {
        return 1;
    }
    std::memcpy(a_pinfo->psamp.command, name, length);
    return 0;
}

// Steps 10 and 11 of a task update: the threads' times and the process state.
int libtop_p_threads_update(task_t a_task, libtop_pinfo_t *a_pinfo) {
    libtop_psamp_t &psamp = a_pinfo->psamp;
    // The highest value, so that any thread's order can replace it. It remains when no thread
    // could be read.
    psamp.state = LIBTOP_STATE_UNKNOWN;
    thread_act_array_t threads = nullptr;
    mach_msg_type_number_t count = 0;
    if (task_threads(a_task, &threads, &count) != KERN_SUCCESS) {
        return -1;
    }
    psamp.thread_count = count;
    tsamp.thread_count += count;
    int result = 0;
    for (mach_msg_type_number_t i = 0; i < count; i++) {
        thread_basic_info info{};
        mach_msg_type_number_t infoCount = THREAD_BASIC_INFO_COUNT;
        // A thread may end between the listing and this query. It then adds no time and no state,
        // but its port name is still released below.
        if (thread_info(threads[i], THREAD_BASIC_INFO, reinterpret_cast<thread_info_t>(&info), &infoCount) ==
            KERN_SUCCESS) {
            if ((info.flags & TH_FLAGS_IDLE) == 0) {
                libtop_p_time_add(psamp.total_time, info.user_time);
                libtop_p_time_add(psamp.total_time, info.system_time);
            }
            const uint32_t order = libtop_p_mach_state_order(info.run_state, info.sleep_time);
            psamp.state = order < psamp.state ? order : psamp.state;
        }
        if (a_task != mach_task_self() && result == 0) {
            const kern_return_t released = mach_port_deallocate(mach_task_self(), threads[i]);
            if (released != KERN_SUCCESS) {
                libtop_p_print("Error in mach_port_deallocate(): %s", mach_error_string(released));
                result = 1;
            }
        }
    }
    const kern_return_t given = vm_deallocate(mach_task_self(), vm_address_t(threads), count * sizeof *threads);
    if (given != KERN_SUCCESS && result == 0) {
        libtop_p_print("Error in vm_deallocate(): %s", mach_error_string(given));
        result = 1;
    }
    if (result != 0) {
        libtop_p_count_state(psamp.state);
    }
    return result;
}

// Step 12: the task's port names.
int libtop_p_ports_update(task_t a_task, libtop_psamp_t &a_psamp) {
    // Saved before the query, so the previous count survives even when the names cannot be read
    // and the current one becomes 0.
    a_psamp.prev_port_count = a_psamp.port_count;
    mach_port_name_array_t names = nullptr;
    mach_port_type_array_t types = nullptr;
    mach_msg_type_number_t namesCount = 0;
    mach_msg_type_number_t typesCount = 0;
    if (mach_port_names(a_task, &names, &namesCount, &types, &typesCount) != KERN_SUCCESS) {
        a_psamp.port_count = 0;
        return -1;
    }
    a_psamp.port_count = namesCount;
    // Both arrays are given back before either result is looked at, so a failure on the first does
    // not keep the second mapped.
    const kern_return_t first = vm_deallocate(mach_task_self(), vm_address_t(names), namesCount * sizeof *names);
    const kern_return_t second = vm_deallocate(mach_task_self(), vm_address_t(types), typesCount * sizeof *types);
    const kern_return_t given = first != KERN_SUCCESS ? first : second;
    if (given != KERN_SUCCESS) {
        libtop_p_print("Error in vm_deallocate(): %s", mach_error_string(given));
        libtop_p_count_state(a_psamp.state);
        return 1;
    }
    return 0;
}

// Updates the record of one task's process; 1 fails the sample.
int libtop_p_task_update(task_t a_task, int a_reg) {
    int pid = 0;
    if (pid_for_task(a_task, &pid) != KERN_SUCCESS) {
        return 0;
    }
    kinfo_proc kinfo;
    // A query for a pid that has gone can succeed without filling anything in. The zeroed p_stat
    // is what reveals that below.
    std::memset(&kinfo, 0, sizeof kinfo);
    size_t size = sizeof kinfo;
    int mib[] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
    if (sysctl(mib, 4, &kinfo, &size, nullptr, 0) != 0) {
        libtop_p_print("%s(): Error in sysctl(): %s", "libtop_p_task_update", std::strerror(errno));
        libtop_p_count_state(LIBTOP_STATE_ZOMBIE);
        return 1;
    }
    if (kinfo.kp_proc.p_stat == 0) {
        libtop_p_count_state(LIBTOP_STATE_ZOMBIE);
        return 0;
    }
    libtop_pinfo_t *pinfo = state.ptree.find(pid);
    if (pinfo == nullptr) {
        // Relies on allocate returning zeroed memory: command, seq, region_mode and
        // in_shared_region are all read before anything here sets them. A seq of 0 is also what
        // marks the record as new.
        pinfo = static_cast<libtop_pinfo_t *>(allocate(sizeof(libtop_pinfo_t)));
        if (pinfo == nullptr) {
            libtop_p_count_state(LIBTOP_STATE_ZOMBIE);
            return 1;
        }
        pinfo->psamp.pid = pid;
        // From here on the tree owns the record, so the failure paths below leave it in place.
        state.ptree.insert(pinfo, libtop_p_pinfo_pid_comp, nullptr);
    }
    libtop_psamp_t &psamp = pinfo->psamp;
    if (libtop_p_proc_command(pinfo, kinfo) != 0) {
        libtop_p_count_state(LIBTOP_STATE_ZOMBIE);
        return 1;
    }
    psamp.uid = kinfo.kp_eproc.e_ucred.cr_uid;
    psamp.ppid = kinfo.kp_eproc.e_ppid;
    psamp.pgid = kinfo.kp_eproc.e_pgid;
    pinfo->proc_flags = uint32_t(kinfo.kp_proc.p_flag);
    // A prev_seq of 0 means first sample for the rest of this function. seq is set before the
    // remaining steps, so a process that vanishes halfway still counts as seen and keeps its
    // record for this round.
    psamp.prev_seq = psamp.seq;
    psamp.seq = tsamp.seq;

    task_basic_info basic{};
    mach_msg_type_number_t count = TASK_BASIC_INFO_COUNT;
    if (task_info(a_task, TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&basic), &count) != KERN_SUCCESS) {
        return 0;
    }
    // The old figures must move to their prev_ fields before the reset. The region figures are
    // refilled only by a walk, so a process that is not walked this time shows 0 in them.
    psamp.prev_resident_bytes = psamp.resident_bytes;
    psamp.prev_private_virtual_bytes = psamp.private_virtual_bytes;
    psamp.prev_virtual_bytes = psamp.virtual_bytes;
    psamp.prev_private_resident_bytes = psamp.private_resident_bytes;
    psamp.prev_shared_resident_bytes = psamp.shared_resident_bytes;
    psamp.region_count = 0;
    psamp.private_resident_bytes = 0;
    psamp.private_virtual_bytes = 0;
    psamp.shared_resident_bytes = 0;
    psamp.resident_bytes = basic.resident_size;
    psamp.virtual_bytes = basic.virtual_size;

    // A new record is walked whatever its mode, to learn whether it uses the shared region. The
    // last condition walks again when a flagged process has become smaller than that region, so
    // that the flag is settled afresh before the subtraction below could wrap.
    if ((a_reg != 0 && pinfo->region_mode != 1) || pinfo->region_mode == 2 || psamp.prev_seq == 0 ||
        (pinfo->in_shared_region != 0 && psamp.virtual_bytes < kSharedRegionSize)) {
        if (libtop_p_regions_update(a_task, pinfo) != 0) {
            libtop_p_count_state(LIBTOP_STATE_ZOMBIE);
            return 1;
        }
    }
    // The flag persists from the last walk, so this applies to unwalked processes too. A size of
    // 0x24000000 becomes 0x04000000.
    if (pinfo->in_shared_region != 0) {
        psamp.virtual_bytes -= kSharedRegionSize;
    }
    tsamp.virtual_size += psamp.virtual_bytes;

    psamp.prev_total_time = psamp.total_time;
    psamp.total_time = {};
    // The task's own times cover threads that have ended; libtop_p_threads_update adds those of
    // the live ones on top.
    libtop_p_time_add(psamp.total_time, basic.user_time);
    libtop_p_time_add(psamp.total_time, basic.system_time);

    if (const int threads = libtop_p_threads_update(a_task, pinfo); threads != 0) {
        return libtop_p_step_end(threads);
    }
    // A new process starts with all three times equal, so its first difference is zero and not its
    // whole lifetime. The events get the same treatment below.
    if (psamp.prev_seq == 0) {
        psamp.prev_total_time = psamp.begin_total_time = psamp.total_time;
    }
    if (const int ports = libtop_p_ports_update(a_task, psamp); ports != 0) {
        return libtop_p_step_end(ports);
    }
    psamp.prev_events = psamp.events;
    task_events_info events{};
    count = TASK_EVENTS_INFO_COUNT;
    if (task_info(a_task, TASK_EVENTS_INFO, reinterpret_cast<task_info_t>(&events), &count) != KERN_SUCCESS) {
        libtop_p_count_state(LIBTOP_STATE_ZOMBIE);
        return 0;
    }
    // The block copy also needs both structures to list their counters in the same order, which
    // the size check cannot verify.
    static_assert(sizeof events == sizeof psamp.events);
    std::memcpy(&psamp.events, &events, sizeof events);
    if (psamp.prev_seq == 0) {
        psamp.prev_events = psamp.begin_events = psamp.events;
    }
    libtop_p_count_state(psamp.state);
    return 0;
}

// Gives back the names of a task list from index a_from and the list itself.
kern_return_t libtop_p_tasks_release(task_array_t a_tasks, mach_msg_type_number_t a_count,
                                     mach_msg_type_number_t a_from) {
    // Names before a_from have already been released by the caller, so passing a_count frees just
    // the list. This process's own task name is left alone because mach_task_self() goes on being
    // used.
    for (mach_msg_type_number_t i = a_from; i < a_count; i++) {
        if (a_tasks[i] != mach_task_self()) {
            mach_port_deallocate(mach_task_self(), a_tasks[i]);
        }
    }
    return vm_deallocate(mach_task_self(), vm_address_t(a_tasks), a_count * sizeof *a_tasks);
}

int libtop_p_pset_read(processor_set_name_t a_name, int a_reg) {
    processor_set_t pset = MACH_PORT_NULL;
    kern_return_t result = host_processor_set_priv(state.host_port, a_name, &pset);
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in host_processor_set_priv(): %s", mach_error_string(result));
        return 1;
    }
    task_array_t tasks = nullptr;
    mach_msg_type_number_t count = 0;
    result = processor_set_tasks(pset, &tasks, &count);
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in processor_set_tasks(): %s", mach_error_string(result));
        mach_port_deallocate(mach_task_self(), pset);
        return 1;
    }
    tsamp.virtual_size = 0;
    tsamp.thread_count = 0;
    tsamp.region_count = 0;
    tsamp.shared_lib_private = 0;
    tsamp.shared_lib_vsize = 0;
    tsamp.private_resident = 0;
    // Without this, records from the previous sample would be matched by object id, with their old
    // page counts and with proc_refs still counting up for the same process.
    libtop_p_oinfo_reset();
    for (mach_msg_type_number_t i = 0; i < count; i++) {
        if (libtop_p_task_update(tasks[i], a_reg) != 0) {
            // What this walk still holds goes back too, so a failed sample leaks nothing.
            libtop_p_tasks_release(tasks, count, i);
            mach_port_deallocate(mach_task_self(), pset);
            return 1;
        }
        if (tasks[i] != mach_task_self()) {
            mach_port_deallocate(mach_task_self(), tasks[i]);
        }
    }
    result = libtop_p_tasks_release(tasks, count, count);
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in vm_deallocate(): %s", mach_error_string(result));
        mach_port_deallocate(mach_task_self(), pset);
        return 1;
    }
    result = mach_port_deallocate(mach_task_self(), pset);
    if (result == KERN_SUCCESS) {
        // The set's name is released last, after everything else has worked. On earlier failures
        // it still belongs to libtop_p_proc_table_read, whose clean-up therefore begins at the
        // failing index.
        result = mach_port_deallocate(mach_task_self(), a_name);
    }
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in mach_port_deallocate(): %s", mach_error_string(result));
        return 1;
    }
    return 0;
}

// Names are looked up once and then served from the table until it is deleted, so a later change
// of login name is not noticed. A uid without an entry is not remembered and is looked up again on
// each call.
UserName *libtop_p_usearch(uid_t a_uid) {
    uintptr_t found = 0;
    if (dch_search(state.uhash, a_uid, &found) == 0) {
        return reinterpret_cast<UserName *>(found);
    }
    auto *entry = static_cast<UserName *>(allocate(sizeof(UserName)));
    if (entry == nullptr) {
        return nullptr;
    }
    entry->uid = a_uid;
    setpwent();
    const struct passwd *user = getpwuid(a_uid);
    if (user == nullptr) {
        endpwent();
        release(entry);
        return nullptr;
    }
    // Copied before endpwent, as the entry belongs to the password library. Longer names are cut:
    // "administrator" becomes "administ".
    std::snprintf(entry->name, sizeof entry->name, "%s", user->pw_name);
    endpwent();
    dch_insert(state.uhash, a_uid, reinterpret_cast<uintptr_t>(entry), &entry->chi);
    return entry;
}

} // namespace

int libtop_p_tables_new() {
    state.ptree.clear();
    state.stree.clear();
    state.uhash = dch_new(nullptr, 32, 24, 0, ch_direct_hash, ch_direct_key_comp);
    state.oinfo_hash = dch_new(nullptr, 4096, 3072, 0, ch_direct_hash, ch_direct_key_comp);
    state.oinfo_list = nullptr;
    state.oinfo_nspares = 0;
    // On failure the table that was made stays in state; libtop_p_tables_delete copes with either
    // pointer being null.
    return state.uhash != nullptr && state.oinfo_hash != nullptr ? 0 : 1;
}

void libtop_p_tables_delete() {
    // The hash goes before the ring, because its entries lie inside the ring's records.
    if (state.oinfo_hash != nullptr) {
        // Cleared first: deleting scrubs the records it still holds.
        dch_clear(state.oinfo_hash);
        dch_delete(state.oinfo_hash);
        state.oinfo_hash = nullptr;
    }
    if (ObjectInfo *record = state.oinfo_list) {
        do {
            // next is read before the release. The loop ends on the head's address, which is
            // compared but not followed after it was freed; a single record points to itself and
            // stops after one turn.
            ObjectInfo *next = record->next;
            release(record);
            record = next;
        } while (record != state.oinfo_list);
        state.oinfo_list = nullptr;
        state.oinfo_nspares = 0;
    }
    while (libtop_pinfo_t *pinfo = state.ptree.first()) {
        state.ptree.remove(pinfo);
        libtop_p_pinfo_free(pinfo);
    }
    // The sort tree links the same records that were just freed, so it is emptied and nothing is
    // released through it.
    state.stree.clear();
    state.sorted = false;
    state.piter = nullptr;
    if (state.uhash != nullptr) {
        chi_t *chi = nullptr;
        while (dch_remove_iterate(state.uhash, nullptr, nullptr, &chi) == 0) {
            release(chi);
        }
        dch_delete(state.uhash);
        state.uhash = nullptr;
    }
}

int libtop_p_proc_table_read(int a_reg) {
    processor_set_name_array_t psets = nullptr;
    mach_msg_type_number_t count = 0;
    kern_return_t result = host_processor_sets(state.host_port, &psets, &count);
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in host_processor_sets(): %s", mach_error_string(result));
        return 1;
    }
    for (mach_msg_type_number_t i = 0; i < count; i++) {
        if (libtop_p_pset_read(psets[i], a_reg) != 0) {
            for (mach_msg_type_number_t j = i; j < count; j++) {
                mach_port_deallocate(mach_task_self(), psets[j]);
            }
            vm_deallocate(mach_task_self(), vm_address_t(psets), count * sizeof *psets);
            return 1;
        }
    }
    result = vm_deallocate(mach_task_self(), vm_address_t(psets), count * sizeof *psets);
    if (result != KERN_SUCCESS) {
        libtop_p_print("Error in vm_deallocate(): %s", mach_error_string(result));
        return 1;
    }
    return 0;
}

} // namespace tessik::libtop

using namespace tessik::libtop;

extern "C" {

void libtop_psort(libtop_sort_t *a_sort, void *a_data) {
    LIBTOP_ASSERT(tsamp.seq != 0);
    state.sorted = true;
    state.sort = a_sort;
    state.sort_data = a_data;
    tsamp.proc_count = 0;
    // The old order and iterator are dropped before the loop, which may free records they refer
    // to. Both trees share the records, each through its own links.
    state.stree.clear();
    state.piter = nullptr;
    libtop_pinfo_t *pinfo = state.ptree.first();
    while (pinfo != nullptr) {
        // Fetched first, because the record may be gone by the time the loop moves on.
        libtop_pinfo_t *next = state.ptree.next(pinfo);
        if (pinfo->psamp.seq != tsamp.seq) {
            state.ptree.remove(pinfo);
            libtop_p_pinfo_free(pinfo);
        } else {
            state.stree.insert(pinfo, libtop_p_pinfo_comp, nullptr);
            tsamp.proc_count++;
        }
        pinfo = next;
    }
}

const libtop_pinfo_t *libtop_piterate(void) {
    LIBTOP_ASSERT(tsamp.seq != 0);
    // No check for stale records is needed here: libtop_psort has already removed them. A null
    // iterator means start at the front, so the call after the final NULL begins a new round.
    if (state.sorted) {
        state.piter = state.piter == nullptr ? state.stree.first() : state.stree.next(state.piter);
        return state.piter;
    }
    libtop_pinfo_t *pinfo = state.piter == nullptr ? state.ptree.first() : state.ptree.next(state.piter);
    // Drops stale records on the way to the next live one. With pids 1, 5 and 9 where 5 was not
    // seen, the call after 1 frees 5 and returns 9. The iterator itself rests on a live record, so
    // it is not the one freed.
    while (pinfo != nullptr && pinfo->psamp.seq != tsamp.seq) {
        libtop_pinfo_t *next = state.ptree.next(pinfo);
        state.ptree.remove(pinfo);
        libtop_p_pinfo_free(pinfo);
        pinfo = next;
    }
    state.piter = pinfo;
    return pinfo;
}

int libtop_preg(pid_t a_pid, uint32_t a_mode) {
    libtop_pinfo_t *pinfo = state.ptree.find(a_pid);
    if (pinfo == nullptr) {
        return 1;
    }
    // Read at the next sample. The mode lives in the record and is lost when the record is
    // dropped.
    pinfo->region_mode = a_mode;
    return 0;
}

const char *libtop_username(uid_t a_uid) {
    const UserName *entry = libtop_p_usearch(a_uid);
    return entry != nullptr ? entry->name : nullptr;
}

const char *libtop_state_str(uint32_t a_state) {
    // The value indexes the name table directly, so anything above the maximum would read past its
    // end.
    LIBTOP_ASSERT(a_state <= LIBTOP_STATE_MAX);
    return kStateNames[a_state];
}

} // extern "C"
