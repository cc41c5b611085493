# Registers one ctest entry per GoogleTest suite of a test program. Read by ctest when it
# starts (through the folder's TEST_INCLUDE_FILES), so the suites come from the program
# as built: a suite added to any test file is picked up without a change here.
#
# Set before including: _exe (the program), _target (its target name), _list (where the
# suites read last time are kept, so the program is asked again only once rebuilt), _env
# (the entries' environment).
#
# Each entry runs the program once for its whole suite ("test_zip/ZipReader" runs
# --gtest_filter=ZipReader.*), but for the large suites below, whose cases are entries of
# their own; the output of a failed entry names the failed cases.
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
set(_cases "")
# A suite's cost (its number of cases, weighted for the peers and large archives) lets
# ctest start the long ones first, so that two jobs finish close together. The cases of a
# large suite are entries of their own ("test_zip/ZipLarge.AnArchivePast4GiB..."): each
# takes a minute or more, and as one entry they would keep one job busy long after the
# other has run out of work.
macro(_bw_add_entry name filter cost timeout)
  add_test("${name}" "${_exe}" "--gtest_filter=${filter}" --gtest_color=no)
  set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${_env}" LABELS "${_labels}"
                                            COST ${cost} TIMEOUT ${timeout})
endmacro()
macro(_bw_add_suite)
  if(NOT _suite STREQUAL "")
    list(LENGTH _cases _count)
    set(_labels "${_target}")
    if(_suite MATCHES "Large(/[0-9]+)?$")
      list(APPEND _labels large)
      foreach(_case IN LISTS _cases)
        _bw_add_entry("${_target}/${_suite}.${_case}" "${_suite}.${_case}" 100 3600)
      endforeach()
    else()
      set(_cost ${_count})
      if(_suite MATCHES "Peers(/[0-9]+)?$")
        list(APPEND _labels peers)
        math(EXPR _cost "${_count} * 20")
      endif()
      _bw_add_entry("${_target}/${_suite}" "${_suite}.*" ${_cost} 900)
    endif()
  endif()
endmacro()
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(_next "${CMAKE_MATCH_1}")
    _bw_add_suite()
    set(_suite "${_next}")
    set(_cases "")
  elseif(_line MATCHES "^  ([^ ]+)")
    list(APPEND _cases "${CMAKE_MATCH_1}")
  endif()
endforeach()
_bw_add_suite()
