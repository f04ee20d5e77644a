# GCC's libbacktrace (Debian package libgcc-12-dev), which names the frames of
# stack crawls: target tessik_libbacktrace. It is a static library built as
# position-independent code, so it links into the platform's shared library.
# Its header sits in GCC's private include folder, which clang must not search
# (it holds GCC's own builtin headers), so the two headers it needs are copied
# into the build tree.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
    OUTPUT_VARIABLE libbacktrace_archive OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${libbacktrace_archive}" OR NOT EXISTS "${libbacktrace_archive}")
    message(FATAL_ERROR "libbacktrace.a not found: install libgcc-12-dev")
endif()
get_filename_component(libbacktrace_archive ${libbacktrace_archive} REALPATH)
get_filename_component(libbacktrace_dir ${libbacktrace_archive} DIRECTORY)
set(libbacktrace_include ${PROJECT_BINARY_DIR}/libbacktrace/include)
foreach(header backtrace.h backtrace-supported.h)
    if(NOT EXISTS ${libbacktrace_dir}/include/${header})
        message(FATAL_ERROR "${libbacktrace_dir}/include/${header} not found: install libgcc-12-dev")
    endif()
    configure_file(${libbacktrace_dir}/include/${header} ${libbacktrace_include}/${header} COPYONLY)
endforeach()

add_library(tessik_libbacktrace STATIC IMPORTED)
set_target_properties(tessik_libbacktrace PROPERTIES
    IMPORTED_LOCATION ${libbacktrace_archive}
    INTERFACE_INCLUDE_DIRECTORIES ${libbacktrace_include})
