# Where the tests find the repository (its fixtures and tools): the one part of the fixtures
# that the Windows build's tests share.
add_library(zorvi_test_paths STATIC ${CMAKE_CURRENT_LIST_DIR}/SourceDir.cpp)
target_include_directories(zorvi_test_paths PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(zorvi_test_paths PRIVATE ZORVI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
