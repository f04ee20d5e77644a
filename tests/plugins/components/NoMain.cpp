// A component file's code without the main routine.
extern "C" int tessikTestComponentWithoutMain() { return 0; }
