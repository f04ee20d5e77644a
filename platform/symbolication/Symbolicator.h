// The symbolication service: names the code addresses of the current process.
//
// Symbolicator::forCurrentProcess() makes the process's symbolicator on its
// first call and keeps it for the life of the process (it is never destroyed,
// so exit handlers may use it); it is null only when the service cannot read
// the running executable. For a code address it answers three questions: the
// symbol that holds it (demangled), the path of the module that holds it, and
// its source file and line. Symbols and source locations come from the
// modules' symbol tables and DWARF line tables (GCC's libbacktrace), module
// paths and the symbols of modules without such tables from the dynamic
// loader (dladdr). Source locations are known for the modules loaded when the
// symbolicator was made; modules loaded later still get symbols and paths.
//
// Addresses are return addresses as a stack crawl records them: each is looked
// up at address - 1, inside the call instruction, so a call that ends its
// function is named after that function. All calls are thread-safe and throw
// nothing.
#pragma once

#include <cstdint>
#include <string>

struct backtrace_state;

class Symbolicator {
  public:
    static Symbolicator *forCurrentProcess();

    Symbolicator(const Symbolicator &) = delete;
    Symbolicator &operator=(const Symbolicator &) = delete;

    // The demangled name of the symbol holding address, or the address
    // written as "0x%lx" when no symbol is known.
    std::string symbolName(uintptr_t address) const;
    // The path of the module (executable or shared object) holding address;
    // empty when no module holds it.
    std::string libraryPath(uintptr_t address) const;
    // The source file and line of address; false when they are not known.
    bool sourceLocation(uintptr_t address, std::string &path, int &line) const;

  private:
    explicit Symbolicator(backtrace_state *state) : m_state(state) {}

    backtrace_state *m_state;
};
