// The base library's property lists: trees of strings, numbers, Booleans,
// data, dates, arrays and dictionaries, kept as XML text.
//
// CFPropertyListCreateFromXMLData reads the XML form: a document whose root
// element is <plist> holding one value, where a value is <dict> (<key>
// elements, each followed by its value; a later equal key replaces the
// earlier value), <array>, <string>, <integer> (decimal, within the signed
// 64-bit range), <real> (read in the C locale, whatever the process
// locale), <true/>, <false/>, <data> (Base64, white space ignored) or <date>
// (YYYY-MM-DDTHH:MM:SSZ, in GMT). Comments, processing instructions and
// white space between elements are skipped. The text is parsed by the
// stand-in's XML parser (platform/cf/CFXMLTree.h), which loads no external
// entity; arrays and dictionaries nest at most kCFPropertyListMaximumDepth
// deep. Anything else is malformed and gives null. The objects are those of
// platform/cf/ (CFString, CFNumber, CFBoolean, CFData, CFDate, CFArray,
// CFDictionary); containers are always mutable, whatever mutability option is
// asked for. May be called from any thread.
#pragma once

#include "platform/cf/CFBase.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFString.h"

typedef CFTypeRef CFPropertyListRef;

enum CFPropertyListMutabilityOptions : CFOptionFlags {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};

enum : int { kCFPropertyListMaximumDepth = 512 };

// A new property list (the caller's reference), or null when xmlData holds
// none. errorString, when given, is set to null on success and to a new string
// (the caller's reference) saying what is wrong on failure. A null xmlData is
// a programming error: the process stops with a message.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption, CFStringRef *errorString);

// The XML form of a property list (a new reference, the caller's): a
// <plist> document of the types above, dictionaries with string keys only,
// integers in decimal, reals in the shortest text that reads back exactly
// (C locale), data in Base64, dates in whole seconds. Null when the list
// holds anything else, a string XML cannot carry (a control character other
// than tab and line breaks), or nests deeper than
// kCFPropertyListMaximumDepth. A null list is a programming error: the
// process stops with a message.
CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList);
