// DumpTree: the visitor behind CXMLService::dumpTree. It prints each node on
// the standard output as one line, "<name> (type = Element): 2 children",
// indented by one tab per level (at most 12), and below an element each of
// its attributes as name = 'value' one tab further in. A node without a node
// string ends the dump with CNullPointerException "Error: nodeStr is null!".
// Dumps share one row of tabs: run them on one thread at a time.
#pragma once

#include "tessik/xml/CXMLSearch.h"

class DumpTree : public tessik::CXMLSearch {
  public:
    using tessik::CXMLSearch::CXMLSearch;

    bool atNode(const tessik::CXMLService &node) override;
    // Prints the smaller of count and 12 tabs, with no line break.
    static void OutputTabs(int count);
};
