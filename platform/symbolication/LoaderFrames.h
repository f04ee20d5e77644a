// The dynamic loader's frames: how a stack line shows that the loader is
// running static initializers (of the executable or of a shared object, at
// start-up or inside dlopen).
//
// LoaderInitializerFrameMarkers() lists texts of which a symbolicated stack
// line holds at least one exactly when its frame is such a run: the names of
// the functions through which the loader calls initializers ("_dl_init",
// "call_init") and the file name of the loader's own module (for instance
// "ld-linux-x86-64.so.2"), which stands in lines of frames that have no
// symbol. The list is made once and never changes.
#pragma once

#include <string>
#include <vector>

const std::vector<std::string> &LoaderInitializerFrameMarkers();
