// The device registry's calls that callers need: the services of a class,
// walked with an iterator, and each service's properties.
//
// The one class known is "IOBlockStorageDriver": one service per disk of
// /sys/block (an entry with a device link, so not a loop, RAM or mapper
// device), in name order. Its properties hold "Statistics", a dictionary of
// 64-bit CFNumbers (platform/cf/CFNumber.h) from the disk's stat file:
// "Operations (Read)", "Bytes (Read)", "Operations (Write)" and "Bytes
// (Write)", absent when that file cannot be read.
//
// "IOPlatformDevice": one service per node of /proc/device-tree/cpus/, its
// properties the node's files as raw CFData; without that folder, one
// processor made from the first processor of /proc/cpuinfo: "device_type"
// "cpu" and a NUL, "name" the "model name" (else "Processor", else "cpu
// model") and a NUL, and, when both fields are there, "cpu-version" 4 bytes
// of big-endian ((model & 255) << 8 | (stepping & 255)). A platform device's
// properties are read when it is matched. Any other class matches nothing. Files are read through
// platform/bsd/SystemFiles.h.
//
// Iterators and services are objects of the registry, each given back with
// IOObjectRelease (KERN_INVALID_ARGUMENT for one that is not live). Any
// thread may call these.
#pragma once

#include "platform/cf/CFDictionary.h"
#include "platform/mach/MachPort.h"

typedef mach_port_t io_object_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_service_t;
typedef io_object_t io_registry_entry_t;
typedef UInt32 IOOptionBits;

// The master port a caller may name without asking for it.
enum : mach_port_t { kIOMasterPortDefault = MACH_PORT_NULL };

// The registry's port, from the bootstrap port; KERN_INVALID_ARGUMENT for
// another port or a null result.
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t *masterPort);
// A new matching dictionary for a class ("IOProviderClass": name), the
// caller's.
CFMutableDictionaryRef IOServiceMatching(const char *name);
// On the registry's port or kIOMasterPortDefault. Takes the caller's
// reference to matching. KERN_FAILURE when the class's
// services cannot be listed (/sys/block unreadable).
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching, io_iterator_t *existing);
// The next service, the caller's; 0 at the end.
io_object_t IOIteratorNext(io_iterator_t iterator);
// A new dictionary of the service's properties, the caller's. KERN_FAILURE
// for a service that has gone.
kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef *properties,
                                                CFAllocatorRef allocator, IOOptionBits options);
kern_return_t IOObjectRelease(io_object_t object);
