/*
 * Runs the textbook red-black algorithms on links reached through the member pointer m_links, so
 * one record can sit in several trees at once, each with its own link set. insert and remove first
 * change the tree as a plain binary search tree; fixAfterInsert and fixAfterRemove then recolour
 * and rotate until no red record has a red child and every path down crosses equally many black
 * ones. Inside the tree the sentinel's address takes the place of null, and first, next and find
 * turn it back into null for callers.
 */
#include "tessik/libtop/internal/ProcessTree.h"

namespace tessik::libtop {

// m_root takes the sentinel's address before the sentinel is constructed, which works because only
// the address is used; clear then sets its links.
ProcessTree::ProcessTree(libtop_rb_links_t libtop_pinfo_t::*links) : m_links(links), m_root(&m_sentinel), m_sentinel{} {
    clear();
}

libtop_rb_links_t &ProcessTree::links(const libtop_pinfo_t *record) const {
    return const_cast<libtop_pinfo_t *>(record)->*m_links;
}

void ProcessTree::clear() {
    libtop_rb_links_t &sentinel = links(&m_sentinel);
    // Linked to itself and black, the sentinel can be asked for colour, children or parent without
    // a null test. The root's parent thus reads as black, which ends the loop of fixAfterInsert.
    sentinel.parent = sentinel.left = sentinel.right = &m_sentinel;
    sentinel.red = 0;
    m_root = &m_sentinel;
}

libtop_pinfo_t *ProcessTree::minimum(libtop_pinfo_t *record) const {
    while (left(record) != &m_sentinel) {
        record = left(record);
    }
    return record;
}

libtop_pinfo_t *ProcessTree::first() const { return m_root == &m_sentinel ? nullptr : minimum(m_root); }

libtop_pinfo_t *ProcessTree::next(const libtop_pinfo_t *record) const {
    if (right(record) != &m_sentinel) {
        return minimum(right(record));
    }
    libtop_pinfo_t *above = parent(record);
    // Ancestors reached from their right side come earlier in the order, so the climb passes them;
    // the first one reached from its left side is next.
    while (above != &m_sentinel && record == right(above)) {
        record = above;
        above = parent(above);
    }
    return above == &m_sentinel ? nullptr : above;
}

libtop_pinfo_t *ProcessTree::find(pid_t pid) const {
    libtop_pinfo_t *record = m_root;
    while (record != &m_sentinel && record->psamp.pid != pid) {
        record = pid < record->psamp.pid ? left(record) : right(record);
    }
    return record == &m_sentinel ? nullptr : record;
}

void ProcessTree::rotateLeft(libtop_pinfo_t *x) {
    libtop_pinfo_t *y = right(x);
    right(x) = left(y);
    // The sentinel is skipped because fixAfterRemove may be relying on the parent it holds for the
    // moment.
    if (left(y) != &m_sentinel) {
        parent(left(y)) = x;
    }
    parent(y) = parent(x);
    if (parent(x) == &m_sentinel) {
        m_root = y;
    } else if (x == left(parent(x))) {
        left(parent(x)) = y;
    } else {
        right(parent(x)) = y;
    }
    left(y) = x;
    parent(x) = y;
}

void ProcessTree::rotateRight(libtop_pinfo_t *x) {
    libtop_pinfo_t *y = left(x);
    left(x) = right(y);
    if (right(y) != &m_sentinel) {
        parent(right(y)) = x;
    }
    parent(y) = parent(x);
    if (parent(x) == &m_sentinel) {
        m_root = y;
    } else if (x == right(parent(x))) {
        right(parent(x)) = y;
    } else {
        left(parent(x)) = y;
    }
    right(y) = x;
    parent(x) = y;
}

void ProcessTree::insert(libtop_pinfo_t *z, Comparison comparison, void *context) {
    libtop_pinfo_t *y = &m_sentinel;
    libtop_pinfo_t *x = m_root;
    bool toLeft = false;
    while (x != &m_sentinel) {
        y = x;
        // A record that compares equal goes right, and so lands after its equals already in the
        // tree.
        toLeft = comparison(context, z, x) == -1;
        x = toLeft ? left(x) : right(x);
    }
    parent(z) = y;
    if (y == &m_sentinel) {
        m_root = z;
    } else if (toLeft) {
        left(y) = z;
    } else {
        right(y) = z;
    }
    left(z) = right(z) = &m_sentinel;
    setRed(z, true);
    fixAfterInsert(z);
}

void ProcessTree::fixAfterInsert(libtop_pinfo_t *z) {
    while (red(parent(z))) {
        libtop_pinfo_t *grandparent = parent(parent(z));
        const bool parentIsLeft = parent(z) == left(grandparent);
        libtop_pinfo_t *uncle = parentIsLeft ? right(grandparent) : left(grandparent);
        // The red parent cannot be the root, which is black, so the grandparent is a real record.
        // With a red uncle, recolouring is enough here, but the grandparent turns red and may now
        // clash with its own parent, two levels up.
        if (red(uncle)) {
            setRed(parent(z), false);
            setRed(uncle, false);
            setRed(grandparent, true);
            z = grandparent;
            continue;
        }
        // An inner child is first turned into an outer one: with 30 above 10 above 20, rotating 10
        // left puts 30, 20, 10 in a line, and rotating 30 right below then brings 20 to the top.
        if (parentIsLeft && z == right(parent(z))) {
            z = parent(z);
            rotateLeft(z);
        } else if (!parentIsLeft && z == left(parent(z))) {
            z = parent(z);
            rotateRight(z);
        }
        setRed(parent(z), false);
        setRed(parent(parent(z)), true);
        if (parentIsLeft) {
            rotateRight(parent(parent(z)));
        } else {
            rotateLeft(parent(parent(z)));
        }
    }
    setRed(m_root, false);
}

void ProcessTree::transplant(libtop_pinfo_t *u, libtop_pinfo_t *v) {
    if (parent(u) == &m_sentinel) {
        m_root = v;
    } else if (u == left(parent(u))) {
        left(parent(u)) = v;
    } else {
        right(parent(u)) = v;
    }
    // Written even when v is the sentinel, since fixAfterRemove may start there and needs a parent
    // to climb from.
    parent(v) = parent(u);
}

void ProcessTree::remove(libtop_pinfo_t *z) {
    libtop_pinfo_t *y = z;
    bool removedRed = red(y);
    libtop_pinfo_t *x = nullptr;
    if (left(z) == &m_sentinel) {
        x = right(z);
        transplant(z, right(z));
    } else if (right(z) == &m_sentinel) {
        x = left(z);
        transplant(z, left(z));
    } else {
        y = minimum(right(z));
        removedRed = red(y);
        x = right(y);
        if (parent(y) == z) {
            // x already hangs below y, but when x is the sentinel its parent has yet to be set for
            // fixAfterRemove.
            parent(x) = y;
        } else {
            transplant(y, right(y));
            right(y) = right(z);
            parent(right(y)) = y;
        }
        transplant(z, y);
        left(y) = left(z);
        parent(left(y)) = y;
        // With z's colour on y, nothing changes in black count at z's old place. Only the place y
        // left can be short, so removedRed holds y's former colour.
        setRed(y, red(z));
    }
    if (!removedRed) {
        fixAfterRemove(x);
    }
    // The sentinel's parent may have been borrowed above.
    parent(&m_sentinel) = &m_sentinel;
}

void ProcessTree::fixAfterRemove(libtop_pinfo_t *x) {
    // Paths through x are one black record short. A red x cures that by turning black after the
    // loop; at the root the shortage is the same for all paths and needs no cure.
    while (x != m_root && !red(x)) {
        const bool isLeft = x == left(parent(x));
        libtop_pinfo_t *w = isLeft ? right(parent(x)) : left(parent(x));
        if (red(w)) {
            setRed(w, false);
            setRed(parent(x), true);
            if (isLeft) {
                rotateLeft(parent(x));
                w = right(parent(x));
            } else {
                rotateRight(parent(x));
                w = left(parent(x));
            }
        }
        // Turning w red makes its side equally short, so the shortage moves up to the parent.
        if (!red(left(w)) && !red(right(w))) {
            setRed(w, true);
            x = parent(x);
            continue;
        }
        // The last rotation needs a red child on the far side of w; when only the near one is red,
        // this rotation brings it there.
        if (isLeft && !red(right(w))) {
            setRed(left(w), false);
            setRed(w, true);
            rotateRight(w);
            w = right(parent(x));
        } else if (!isLeft && !red(left(w))) {
            setRed(right(w), false);
            setRed(w, true);
            rotateLeft(w);
            w = left(parent(x));
        }
        setRed(w, red(parent(x)));
        setRed(parent(x), false);
        if (isLeft) {
            setRed(right(w), false);
            rotateLeft(parent(x));
        } else {
            setRed(left(w), false);
            rotateRight(parent(x));
        }
        // The rotation has supplied the lacking black record, so this ends the loop.
        x = m_root;
    }
    setRed(x, false);
}

} // namespace tessik::libtop
