# Registers one ctest entry per GoogleTest suite of a test program. Read by ctest when it
# starts (through the folder's TEST_INCLUDE_FILES), so the suites come from the program
# as built: a suite added to any test file is picked up without a change here.
#
# Set before including: _exe (the program), _target (its target name), _list (where the
# suites read last time are kept, so the program is asked again only once rebuilt), _env
# (the entries' environment).
#
# Each entry runs the program once for its whole suite ("test_zip/ZipReader" runs
# --gtest_filter=ZipReader.*); the output of a failed entry names the failed cases.
# Labels: the program's name; "peers" for a suite whose name ends in "Peers" (other ZIP
# tools judging our archives), "large" for one that ends in "Large" (archives of
# gigabytes). `ctest -LE 'peers|large'` leaves both out, `ctest -L peers` runs only the
# former. A suite that hangs fails by its time limit (an hour for the large archives, a
# quarter of an hour for any other).

if(NOT EXISTS "${_exe}")
  add_test("${_target}_NOT_BUILT" "${_target}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${_list}" OR "${_exe}" IS_NEWER_THAN "${_list}")
  execute_process(
    COMMAND "${_exe}" --gtest_list_tests
    TIMEOUT 60
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(WARNING "${_exe} --gtest_list_tests failed (${_rc}): ${_out}${_err}")
    add_test("${_target}_NOT_LISTED" "${_exe}" --gtest_list_tests)
    return()
  endif()
  file(WRITE "${_list}" "${_out}")
endif()

file(STRINGS "${_list}" _lines)
set(_suite "")
set(_cases 0)
# A suite's cost (its number of cases, weighted for the peers and large archives) lets
# ctest start the long ones first, so that two jobs finish close together.
macro(_bw_add_suite)
  if(NOT _suite STREQUAL "")
    set(_name "${_target}/${_suite}")
    set(_labels "${_target}")
    set(_cost ${_cases})
    set(_timeout 900)
    if(_suite MATCHES "Peers(/[0-9]+)?$")
      list(APPEND _labels peers)
      math(EXPR _cost "${_cases} * 20")
    elseif(_suite MATCHES "Large(/[0-9]+)?$")
      list(APPEND _labels large)
      math(EXPR _cost "${_cases} * 100")
      set(_timeout 3600)
    endif()
    add_test("${_name}" "${_exe}" "--gtest_filter=${_suite}.*" --gtest_color=no)
    set_tests_properties("${_name}" PROPERTIES ENVIRONMENT "${_env}" LABELS "${_labels}"
                                                COST ${_cost} TIMEOUT ${_timeout})
  endif()
endmacro()
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(_next "${CMAKE_MATCH_1}")
    _bw_add_suite()
    set(_suite "${_next}")
    set(_cases 0)
  elseif(_line MATCHES "^  [^ ]")
    math(EXPR _cases "${_cases} + 1")
  endif()
endforeach()
_bw_add_suite()
