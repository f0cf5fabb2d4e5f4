# Name resolution against a DNS server of its own, inside a network namespace
# the script makes (root only; skipped otherwise).
add_test(NAME link_resolver_netns
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/netns/run_resolver_tests.sh $<TARGET_FILE:link_resolver_netns>)
set_tests_properties(link_resolver_netns PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  TIMEOUT 240
  SKIP_RETURN_CODE 77)
