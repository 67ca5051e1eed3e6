# Helpers shared by the folders' CMakeLists.

# Debian's Leaflet, and the files of it the reference map page loads (with images/ beside
# them). Program folders carry copies of these, never a link: an update refuses to write
# through a link in the program folder.
set(RIDEWATCH_LEAFLET_DIR /usr/share/javascript/leaflet)
set(RIDEWATCH_LEAFLET_FILES leaflet.js leaflet.css leaflet.markercluster.js MarkerCluster.css MarkerCluster.Default.css)

# ridewatch_library(name [LIBS ...]): a static library of every .cpp/.h in the current folder.
function(ridewatch_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    file(GLOB cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT cpp)
        # A folder whose code is still all in headers.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# ridewatch_executable(name SOURCES ... LIBS ...): an executable in build/bin carrying the
# version note.
function(ridewatch_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/platform/note/VersionNote.cpp)
    target_compile_definitions(${name} PRIVATE
        RIDEWATCH_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
        RIDEWATCH_VERSION_MINOR=${PROJECT_VERSION_MINOR}
        RIDEWATCH_VERSION_PATCH=${PROJECT_VERSION_PATCH}
        RIDEWATCH_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# ridewatch_test(name SOURCES ... LIBS ... [TIMEOUT s] [COST s]): one QtTest executable,
# registered with CTest. COST, about the seconds the test takes, lets a parallel run on a
# fresh build folder start the long tests first instead of ending on them.
function(ridewatch_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # A home folder of the test's own, so that nothing a test or the browser library keeps per
    # user lands in the home folder of whoever runs the suite.
    set(home ${CMAKE_BINARY_DIR}/test-home/${name})
    file(MAKE_DIRECTORY ${home})
    if(ARG_COST)
        set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RIDEWATCH_BIN_DIR=${CMAKE_BINARY_DIR}/bin;RIDEWATCH_SOURCE_DIR=${PROJECT_SOURCE_DIR};HOME=${home};XDG_DATA_HOME=${home}/.local/share;XDG_CONFIG_HOME=${home}/.config;XDG_CACHE_HOME=${home}/.cache;XDG_STATE_HOME=${home}/.local/state")
endfunction()
