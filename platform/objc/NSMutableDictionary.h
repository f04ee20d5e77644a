// The object framework's mutable dictionary: an NSDictionary that can be
// filled. A new one is empty and has one reference, its creator's.
#pragma once

#include "platform/objc/NSDictionary.h"

class NSMutableDictionary : public NSDictionary {
  public:
    NSMutableDictionary() = default;

    // Stores object under key, retaining both; an entry with an equal key
    // gets the new value (its old value is released, its key kept). A null
    // object or key raises NSInvalidArgumentException and changes nothing.
    void setObject(NSObject *object, NSObject *key);

    // The stand-in's own fill, for a caller that knows no entry's key equals
    // key (the XML parser, whose attribute names are unique): stores object
    // under key, retaining both, without setObject's search.
    void addObjectForNewKey(NSObject *object, NSObject *key);
    // The stand-in's own, for a filler that knows how many entries come.
    void reserve(std::size_t count) { m_entries.reserve(count); }
};
