# fv_library(NAME DIR): a static library of every .cpp in DIR and its
# subfolders (an interface library while DIR has none yet), with the source
# root on its include path.
function(fv_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

function(fv_link name)
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# fv_test_executable(NAME DIR LIBS...): one GoogleTest executable of every
# .cpp in tests/DIR and its subfolders; each test case becomes a ctest test.
function(fv_test_executable name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # A folder with its own *_test_main.cpp (the window tests make their
  # QApplication there) does without GoogleTest's main.
  set(mains ${sources})
  list(FILTER mains INCLUDE REGEX "_test_main\\.cpp$")
  if(mains)
    set(gtest_main_lib "")
  else()
    set(gtest_main_lib GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN} fv_test_support GTest::gtest GTest::gmock ${gtest_main_lib})
  target_compile_definitions(${name} PRIVATE
    FV_TEST_TOOLS_DIR="${CMAKE_BINARY_DIR}/tests/tools"
    FV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
