/*
 * Supplies the default principal class, which creates no extension until overridden.
 */
#include "tessik/base/NSExtension.h"

NSExtension::~NSExtension() = default;

tessik::CExtension *NSExtension::newExtension() { return nullptr; }
