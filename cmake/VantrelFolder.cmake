# One folder, one library: every .cpp of the folder but its *_test.cpp files goes into the library,
# and the *_test.cpp files into one GoogleTest program found by gtest_discover_tests.
#
#   vantrel_folder_library(NAME <target> [LIBS <deps...>] [LABEL unit|integration] [TIMEOUT <s>])
#
# A folder whose sources are all headers gets an INTERFACE library.
include(GoogleTest)

function(vantrel_folder_library)
  cmake_parse_arguments(VF "" "NAME;LABEL;TIMEOUT" "LIBS;TEST_LIBS" ${ARGN})
  if(NOT VF_LABEL)
    set(VF_LABEL unit)
  endif()
  if(NOT VF_TIMEOUT)
    set(VF_TIMEOUT 120)
  endif()
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_srcs ${_all})
  if(_tests)
    list(REMOVE_ITEM _srcs ${_tests})
  endif()
  if(_srcs)
    add_library(${VF_NAME} STATIC ${_srcs})
    target_include_directories(${VF_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${VF_NAME} PUBLIC ${VF_LIBS})
  else()
    add_library(${VF_NAME} INTERFACE)
    target_include_directories(${VF_NAME} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${VF_NAME} INTERFACE ${VF_LIBS})
  endif()
  if(_tests)
    add_executable(${VF_NAME}_test ${_tests})
    target_link_libraries(${VF_NAME}_test PRIVATE ${VF_NAME} ${VF_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    gtest_discover_tests(${VF_NAME}_test
      PROPERTIES LABELS ${VF_LABEL} TIMEOUT ${VF_TIMEOUT}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
