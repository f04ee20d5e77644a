/*
 * Supplies inert defaults, so a plug-in overrides just the operations it needs.
 */
#include "tessik/base/NSUIExtension.h"

NSUIExtension::~NSUIExtension() = default;

bool NSUIExtension::installIntoView(NSView *) { return false; }

NSView *NSUIExtension::view() { return nullptr; }

void NSUIExtension::start() {}

void NSUIExtension::stop() {}
