# Each folder of src/ is one library, and each sees only its own headers and
# those of the folders it is allowed to use: its include root holds links to
# just those folders, so including a header of a layer above fails to compile.

# The folders, bottom first; a folder may use only those before it.
set(TOVREN_LAYERS text platform control search console terminal session)

# tovren_layer_root(<out-var> <folder>...): an include root that shows only
# the given folders of src/.
function(tovren_layer_root out_var)
  list(JOIN ARGN "-" key)
  set(root ${CMAKE_BINARY_DIR}/layers/${key})
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${root}/${folder})
      file(MAKE_DIRECTORY ${root})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${out_var} ${root} PARENT_SCOPE)
endfunction()

# The folders a layer may include from: itself and every layer below it.
function(tovren_visible_folders out_var layer)
  set(visible)
  foreach(folder IN LISTS TOVREN_LAYERS)
    list(APPEND visible ${folder})
    if(folder STREQUAL layer)
      set(${out_var} ${visible} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "unknown layer ${layer}")
endfunction()

# tovren_layer(<layer> SOURCES ... [TESTS ...] [TEST_LABELS ...] [LINKS ...]):
# the library tovren_<layer> and, with tests enabled, its unit tests
# tovren_<layer>_tests, labelled TEST_LABELS (concurrency: run under
# ThreadSanitizer too). LINKS names the outside libraries it uses; the layer
# below is linked always.
function(tovren_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;TESTS;TEST_LABELS;LINKS")
  tovren_visible_folders(visible ${layer})
  tovren_layer_root(root ${visible})
  list(FIND TOVREN_LAYERS ${layer} index)
  set(below)
  if(index GREATER 0)
    math(EXPR below_index "${index} - 1")
    list(GET TOVREN_LAYERS ${below_index} below_layer)
    set(below tovren_${below_layer})
  endif()

  add_library(tovren_${layer} STATIC ${arg_SOURCES})
  target_include_directories(tovren_${layer} PRIVATE ${root})
  target_link_libraries(tovren_${layer} PUBLIC ${below} ${arg_LINKS} PRIVATE tovren_flags)

  if(TOVREN_TESTS AND arg_TESTS)
    add_executable(tovren_${layer}_tests ${arg_TESTS})
    target_include_directories(tovren_${layer}_tests PRIVATE ${root})
    target_link_libraries(tovren_${layer}_tests PRIVATE tovren_${layer} tovren_flags
                          GTest::gtest GTest::gtest_main)
    set(labels)
    if(arg_TEST_LABELS)
      set(labels PROPERTIES LABELS "${arg_TEST_LABELS}")
    endif()
    gtest_discover_tests(tovren_${layer}_tests DISCOVERY_TIMEOUT 120 ${labels})
  endif()
endfunction()

# A folder's neutral headers each have a back end per system, in a folder
# named for it: `win32/` on Windows; elsewhere the system's own folder where
# it has the file, named as CMake names the system in lower case (`linux/`,
# `darwin/`), else the portable `posix/`.
# TOVREN_PORTABLE_POSIX builds the portable files on Linux too, as a system
# with none of its own gets them.
option(TOVREN_PORTABLE_POSIX "Use the portable POSIX back ends even where the system has its own" OFF)

# tovren_backends(<out-var> <concept>...): the back end of each concept in
# the calling folder.
function(tovren_backends out_var)
  if(WIN32)
    set(systems win32)
  elseif(NOT TOVREN_PORTABLE_POSIX)
    string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
    set(systems ${system} posix)
  else()
    set(systems posix)
  endif()
  set(chosen)
  foreach(concept IN LISTS ARGN)
    set(found)
    foreach(system IN LISTS systems)
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${system}/${concept}.cpp)
        set(found ${system}/${concept}.cpp)
        break()
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "no back end of ${concept} for this system (${systems})")
    endif()
    list(APPEND chosen ${found})
  endforeach()
  set(${out_var} ${chosen} PARENT_SCOPE)
endfunction()
