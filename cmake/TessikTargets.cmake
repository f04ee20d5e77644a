# Common compile settings for every Tessik target and the library maker.

add_library(tessik_options INTERFACE)
target_compile_features(tessik_options INTERFACE cxx_std_20)
target_compile_options(tessik_options INTERFACE
    -Wall -Wextra -Wpedantic
    # Guards against a null object are written as the framework defines them;
    # keep the compiler from deleting them.
    -fno-delete-null-pointer-checks
    $<$<BOOL:${TESSIK_WERROR}>:-Werror>)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# tessik_add_library(<target> <folder>): a shared library of every source file
# below <folder>, with the include root at the repository root.
function(tessik_add_library target folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    add_library(${target} SHARED ${sources} ${headers})
    add_library(Tessik::${target} ALIAS ${target})
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:tessik_options>)
    target_compile_features(${target} PUBLIC cxx_std_20)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
        EXPORT_NAME ${target} LINKER_LANGUAGE CXX
        # Installed, libtessik finds libtessik_platform beside itself.
        INSTALL_RPATH "$ORIGIN")
endfunction()
