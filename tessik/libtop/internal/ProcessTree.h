// A red-black tree whose nodes are libtop's process records themselves,
// linked through one of their link sets. A sentinel record stands for every
// leaf and for the root's parent. Removing a record that has two children
// puts its in-order successor in its place (the successor takes over its
// links and colour), so no record's contents ever move, and the successor
// of a record stays valid across the removal of that record.
#pragma once

#include "tessik/libtop/libtop.h"

namespace tessik::libtop {

class ProcessTree {
  public:
    // -1 sends a below b, to the left; anything else to the right.
    using Comparison = int (*)(void *context, const libtop_pinfo_t *a, const libtop_pinfo_t *b);

    explicit ProcessTree(libtop_rb_links_t libtop_pinfo_t::*links);
    ProcessTree(const ProcessTree &) = delete;
    ProcessTree &operator=(const ProcessTree &) = delete;

    // Forgets every record (their links are left as they are).
    void clear();
    void insert(libtop_pinfo_t *record, Comparison comparison, void *context);
    void remove(libtop_pinfo_t *record);
    // In order; null past the ends.
    libtop_pinfo_t *first() const;
    libtop_pinfo_t *next(const libtop_pinfo_t *record) const;
    // The record with the pid, in a tree ordered by pid.
    libtop_pinfo_t *find(pid_t pid) const;

  private:
    libtop_rb_links_t &links(const libtop_pinfo_t *record) const;
    libtop_pinfo_t *&parent(const libtop_pinfo_t *record) const { return links(record).parent; }
    libtop_pinfo_t *&left(const libtop_pinfo_t *record) const { return links(record).left; }
    libtop_pinfo_t *&right(const libtop_pinfo_t *record) const { return links(record).right; }
    bool red(const libtop_pinfo_t *record) const { return links(record).red != 0; }
    void setRed(libtop_pinfo_t *record, bool red) const { links(record).red = red ? 1 : 0; }

    libtop_pinfo_t *minimum(libtop_pinfo_t *record) const;
    void rotateLeft(libtop_pinfo_t *x);
    void rotateRight(libtop_pinfo_t *x);
    void transplant(libtop_pinfo_t *u, libtop_pinfo_t *v);
    void fixAfterInsert(libtop_pinfo_t *z);
    void fixAfterRemove(libtop_pinfo_t *x);

    libtop_rb_links_t libtop_pinfo_t::*m_links;
    libtop_pinfo_t *m_root;
    libtop_pinfo_t m_sentinel;
};

} // namespace tessik::libtop
