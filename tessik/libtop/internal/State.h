// libtop's process-wide state, shared by its system sampling (libtop.cpp)
// and its process table (libtopProcesses.cpp).
#pragma once

#include "tessik/libtop/dch.h"
#include "tessik/libtop/internal/ProcessTree.h"
#include "tessik/libtop/libtop.h"

#include <cstdint>

namespace tessik::libtop {

// A memory object that regions of the processes map, pooled on one ring.
struct ObjectInfo {
    chi_t chi;
    ObjectInfo *next;
    ObjectInfo *prev;
    libtop_pinfo_t *pinfo; // the process that referenced it last
    uintptr_t obj_id;
    uint64_t size;
    int share_mode;
    uint32_t resident_pages;
    uint32_t ref_count;
    uint32_t proc_refs;
    int saved_share_mode;
    uint64_t private_bytes;
    uint64_t private_vsize;
    uint64_t shared_bytes;
};

struct State {
    libtop_print_t *print = nullptr;
    void *user_data = nullptr;
    uint32_t host_port = 0;
    uint32_t master_port = 0;
    int argmax = 0;
    char *arg = nullptr;
    int interfaces = -1; // /proc/net/dev, read again at each sample
    ProcessTree ptree{&libtop_pinfo_t::pid_links};
    ProcessTree stree{&libtop_pinfo_t::sort_links};
    bool sorted = false;
    const libtop_pinfo_t *piter = nullptr;
    libtop_sort_t *sort = nullptr;
    void *sort_data = nullptr;
    dch_t *uhash = nullptr;
    dch_t *oinfo_hash = nullptr;
    ObjectInfo *oinfo_list = nullptr;
    uint32_t oinfo_nspares = 0;
};

extern libtop_tsamp_t tsamp;
extern State state;

// Reports one failure through the printer.
template <typename... Arguments> void libtop_p_print(const char *a_format, Arguments... a_arguments) {
    state.print(state.user_data, a_format, a_arguments...);
}

// Creates the user-name cache and the memory-object table; 1 when memory runs out.
int libtop_p_tables_new();
// Frees every memory-object record, process record and user-name entry,
// and deletes both tables.
void libtop_p_tables_delete();
// Step 2 of a sample: every task of every processor set.
int libtop_p_proc_table_read(int a_reg);

} // namespace tessik::libtop
