suite_test(projslope_test ${CMAKE_CURRENT_LIST_DIR}/projslope_test.cpp)
