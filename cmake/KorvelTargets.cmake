# Helpers that keep each folder's CMakeLists short.

# The tests' precompiled header (GoogleTest, the Qt Widgets and Network headers and the
# standard headers nearly every test parses) is built once, by korvel_testpch
# (tests/CMakeLists.txt), and reused by every target of test code (korvel_test_unit). Turn it
# off to check that every test includes what it uses.
option(KORVEL_PCH "Precompiled headers for the libraries and the tests" ON)

# korvel_needs_moc(OUT FILES...)
#   OUT is ON when one of the files declares a Qt meta-object (Q_OBJECT, Q_GADGET, Q_NAMESPACE)
#   or includes a moc file: only those targets run AUTOMOC. The files are read when CMake
#   configures: re-run it after adding Q_OBJECT to a file that had none.
function(korvel_needs_moc out)
    set(_moc OFF)
    foreach(_f ${ARGN})
        file(STRINGS ${_f} _hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include[ \t]*[\"<][^\">]*\\.moc[\">]")
        if(_hits)
            set(_moc ON)
            break()
        endif()
    endforeach()
    set(${out} ${_moc} PARENT_SCOPE)
endfunction()

# korvel_library(NAME DEPS...)
#   One static library from every .cpp/.h below the calling folder (no sub-folders named
#   "forms" are treated specially), except a sub-folder with a CMakeLists.txt of its own: that
#   one builds its own target (blocks/dsp/). A folder without sources yet gives an INTERFACE
#   library, so that dependants can already name it.
function(_korvel_own_sources out)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${ARGN})
    file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    set(_subs)
    foreach(_l ${_lists})
        get_filename_component(_sub ${_l} DIRECTORY)
        list(APPEND _subs "${_sub}/")
    endforeach()
    set(_files)
    foreach(_f ${_found})
        set(_own ON)
        foreach(_sub ${_subs})
            string(FIND "${_f}" "${_sub}" _at)
            if(_at EQUAL 0)
                set(_own OFF)
            endif()
        endforeach()
        if(_own)
            list(APPEND _files ${_f})
        endif()
    endforeach()
    set(${out} ${_files} PARENT_SCOPE)
endfunction()

function(korvel_library name)
    _korvel_own_sources(_srcs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
    if(_srcs)
        _korvel_own_sources(_hdrs ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
        add_library(${name} STATIC ${_srcs} ${_hdrs})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARGN})
        korvel_library_pch(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
endfunction()

# korvel_library_pch(TARGET)
#   The libraries' precompiled headers: the standard and Qt Core headers nearly every unit
#   parses, plus the Qt Widgets ones for libraries that link Qt Widgets (directly or through
#   another of our libraries). The first library of each kind builds its header and the later
#   ones reuse it (their flags match: the sanitizer and warning options are global, and the
#   Qt module macros that differ are not used by these headers).
function(_korvel_links_widgets out)
    set(_hit OFF)
    foreach(_l ${ARGN})
        if(_l STREQUAL "Qt6::Widgets" OR _l STREQUAL "Qt6::Charts")
            set(_hit ON)
        elseif(TARGET ${_l} AND _l MATCHES "^korvel")
            get_target_property(_sub ${_l} INTERFACE_LINK_LIBRARIES)
            if(_sub)
                _korvel_links_widgets(_subhit ${_sub})
                if(_subhit)
                    set(_hit ON)
                endif()
            endif()
        endif()
        if(_hit)
            break()
        endif()
    endforeach()
    set(${out} ${_hit} PARENT_SCOPE)
endfunction()

function(korvel_library_pch target)
    if(NOT KORVEL_PCH)
        return()
    endif()
    get_target_property(_links ${target} LINK_LIBRARIES)
    _korvel_links_widgets(_widgets ${_links})
    if(_widgets)
        set(_kind WIDGETS)
    else()
        set(_kind CORE)
    endif()
    get_property(_owner GLOBAL PROPERTY KORVEL_PCH_${_kind}_OWNER)
    if(_owner)
        target_precompile_headers(${target} REUSE_FROM ${_owner})
        return()
    endif()
    set_property(GLOBAL PROPERTY KORVEL_PCH_${_kind}_OWNER ${target})
    set(_headers <algorithm> <array> <cstdint> <functional> <map> <memory> <optional> <string>
                 <vector> <QByteArray> <QList> <QObject> <QString> <QStringList> <QTimer>
                 <QVariant>)
    if(_widgets)
        list(APPEND _headers <QWidget> <QLabel> <QPushButton> <QComboBox> <QLineEdit>
                             <QPainter> <QBoxLayout>)
    endif()
    target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()

# korvel_test_unit(TARGET FILES...)
#   What every target of test code shares: the tests' precompiled header, and AUTOMOC only
#   where FILES need it.
function(korvel_test_unit target)
    korvel_needs_moc(_moc ${ARGN})
    set_target_properties(${target} PROPERTIES AUTOMOC ${_moc})
    if(KORVEL_PCH)
        target_precompile_headers(${target} REUSE_FROM korvel_testpch)
    endif()
endfunction()

# How many test files of a folder go to one shard of its whole run (korvel_tests).
set(KORVEL_TESTS_PER_SHARD 2 CACHE STRING "Test files of a folder per shard of its whole run")

# korvel_tests(LIBS...)
#   The tests of the calling folder, as one GoogleTest executable <folder>_tests linked with
#   the given libraries and the shared test support (tests/support):
#   - each test_*.cpp is an object library <folder>_<Name> (foundation_IntfClasses for
#     tests/foundation/test_IntfClasses.cpp), so a folder's CMakeLists can still give one
#     file what it alone needs (target_link_libraries, target_include_directories,
#     target_sources, ENABLE_EXPORTS, LINK_OPTIONS: what concerns linking moves to the
#     executable);
#   - the folder's helpers (files not named test_*.cpp) are compiled once, into the object
#     library <folder>_testhelpers, which every test of the folder sees and links; another
#     folder's tests use them by linking that library.
#   CTest still names, times and runs each test on its own (gtest_discover_tests, one process
#   a test, label "single"), for running tests by name; the executable also runs whole, in
#   shards (label "whole"), which is what scripts/test.sh runs by default. New test_*.cpp
#   files are picked up by the glob.
function(korvel_tests)
    get_filename_component(_dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    file(GLOB _helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER _helpers EXCLUDE REGEX "/test_[^/]*\\.cpp$")
    file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)

    set(_exe ${_dir}_tests)
    add_executable(${_exe})
    set_target_properties(${_exe} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${_exe} PRIVATE ${ARGN} korvel_testsupport GTest::gtest GTest::gmock)
    set(_deps ${ARGN} korvel_testsupport GTest::gtest GTest::gmock)

    korvel_needs_moc(_headers_moc ${_headers})
    if(_helpers OR _headers_moc)
        set(_lib ${_dir}_testhelpers)
        add_library(${_lib} OBJECT ${_helpers} ${_headers})
        target_link_libraries(${_lib} PUBLIC ${_deps})
        target_include_directories(${_lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        korvel_test_unit(${_lib} ${_helpers} ${_headers})
        target_link_libraries(${_exe} PRIVATE ${_lib})
        set(_deps ${_lib})
    endif()

    set(_units)
    foreach(_t ${_tests})
        get_filename_component(_stem ${_t} NAME_WE)
        string(REGEX REPLACE "^test_" "" _stem ${_stem})
        set(_unit ${_dir}_${_stem})
        add_library(${_unit} OBJECT ${_t})
        target_link_libraries(${_unit} PRIVATE ${_deps})
        korvel_test_unit(${_unit} ${_t})
        target_link_libraries(${_exe} PRIVATE ${_unit})
        list(APPEND _units ${_unit})
    endforeach()

    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS single)
    # The same tests once more, the executable run whole: what one test leaves behind (a timer,
    # a posted call, a global left changed) then reaches the tests after it, where the
    # sanitizers see it. The run is split into shards (GoogleTest's own sharding, every test in
    # exactly one shard) so that CTest spreads it over the cores; scripts/test.sh runs these
    # and not the one-process-a-test entries above unless it is asked for tests by name.
    list(LENGTH _tests _count)
    math(EXPR _shards "(${_count} + ${KORVEL_TESTS_PER_SHARD} - 1) / ${KORVEL_TESTS_PER_SHARD}")
    if(_shards LESS 1)
        set(_shards 1)
    endif()
    math(EXPR _last "${_shards} - 1")
    foreach(_i RANGE ${_last})
        add_test(NAME ${_exe}.whole.${_i} COMMAND ${_exe})
        set_tests_properties(${_exe}.whole.${_i} PROPERTIES LABELS whole ENVIRONMENT
            "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_i}")
    endforeach()
    # Once every folder is read, what the folder's CMakeLists gave one file for its link goes
    # to the executable.
    # (A deferred call reads its arguments when it runs: EVAL puts the names in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _korvel_tests_link [[${_exe}]] [[${_units}]])")
endfunction()

function(_korvel_tests_link exe units)
    foreach(_unit ${units})
        get_target_property(_exports ${_unit} ENABLE_EXPORTS)
        if(_exports)
            set_target_properties(${exe} PROPERTIES ENABLE_EXPORTS ON)
        endif()
        get_target_property(_opts ${_unit} LINK_OPTIONS)
        if(_opts)
            target_link_options(${exe} PRIVATE ${_opts})
        endif()
        # Object libraries linked to one file (another folder's helpers) bring their objects.
        get_target_property(_libs ${_unit} LINK_LIBRARIES)
        foreach(_l ${_libs})
            if(TARGET ${_l})
                get_target_property(_type ${_l} TYPE)
                get_target_property(_linked ${exe} LINK_LIBRARIES)
                if(_type STREQUAL "OBJECT_LIBRARY" AND NOT _l IN_LIST _linked)
                    target_link_libraries(${exe} PRIVATE ${_l})
                endif()
            endif()
        endforeach()
    endforeach()
endfunction()
