# Helpers that keep each folder's CMakeLists short.
#
# korvel_library(NAME DEPS...)
#   One static library from every .cpp/.h below the calling folder (no sub-folders named
#   "forms" are treated specially). A folder without sources yet gives an INTERFACE library,
#   so that dependants can already name it.
function(korvel_library name)
    file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER _srcs INCLUDE REGEX "\\.cpp$")
    if(_srcs)
        file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
        add_library(${name} STATIC ${_srcs} ${_hdrs})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARGN})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
endfunction()

# korvel_tests(LIBS...)
#   One GoogleTest executable per test_*.cpp in the calling folder, named after the folder
#   and the file (foundation_IntfClasses for tests/foundation/test_IntfClasses.cpp), linked
#   with the given libraries and the shared test support. Helpers of the folder (files not
#   named test_*.cpp) go into every executable of the folder.
function(korvel_tests)
    get_filename_component(_dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
    file(GLOB _helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER _helpers EXCLUDE REGEX "/test_[^/]*\\.cpp$")
    foreach(_t ${_tests})
        get_filename_component(_stem ${_t} NAME_WE)
        string(REGEX REPLACE "^test_" "" _stem ${_stem})
        set(_exe ${_dir}_${_stem})
        add_executable(${_exe} ${_t} ${_helpers})
        target_link_libraries(${_exe} PRIVATE ${ARGN} korvel_testsupport GTest::gtest GTest::gmock)
        gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
endfunction()
