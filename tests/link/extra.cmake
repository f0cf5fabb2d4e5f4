# Name resolution against a DNS server of its own, inside a network namespace
# the script makes (root only; skipped otherwise). The test program runs only
# inside that namespace, so it is not discovered on its own.
add_executable(link_resolver_netns ${CMAKE_CURRENT_LIST_DIR}/resolver_netns_main.cpp)
target_link_libraries(link_resolver_netns PRIVATE orve_test_main)
target_include_directories(link_resolver_netns PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME link_resolver_netns
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/netns/run_resolver_tests.sh $<TARGET_FILE:link_resolver_netns>)
set_tests_properties(link_resolver_netns PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  TIMEOUT 240
  SKIP_RETURN_CODE 77)
