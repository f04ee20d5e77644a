// Compiled as C17: libtop's public headers are plain C, and their calls
// link from C.
#include "tessik/libtop/dch.h"
#include "tessik/libtop/libtop.h"

#include <string.h>

int libtop_test_c_callers(void);

int libtop_test_c_callers(void) {
    struct {
        chi_t chi;
    } record;
    dch_t *table = dch_new(NULL, 4, 3, 0, ch_string_hash, ch_string_key_comp);
    if (table == NULL) {
        return 1;
    }
    char key[] = "c-caller";
    dch_insert(table, (uintptr_t)key, 42, &record.chi);
    uintptr_t data = 0;
    // The literal lies at another address than key, so the lookup succeeds only if the text is
    // hashed and compared, not the pointers.
    const int found = dch_search(table, (uintptr_t) "c-caller", &data);
    const int removed = dch_remove(table, (uintptr_t)key, NULL, NULL, NULL);
    dch_delete(table);
    const libtop_tsamp_t *tsamp = libtop_tsamp();
    const int named = strcmp(libtop_state_str(LIBTOP_STATE_RUN), "running") == 0;
    // Gives 0 only when all the checks hold; a failed check gives 1, the same as a failed dch_new.
    return found == 0 && data == 42 && removed == 0 && tsamp != NULL && named ? 0 : 1;
}
