# One library per folder; its sources are every .cpp/.h in the folder itself
# (not below), so adding a file needs no CMake edit.
function(qelm_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    # An empty folder still yields a target so that dependants link.
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_stub} "namespace { [[maybe_unused]] int ${name}_empty; }\n")
    set(_src ${_stub})
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Test sources that need forms or a widget application; the checked build
# (QELM_SANITIZE) leaves them out of each area.
set(QELM_FORM_TEST_PATTERN
    "#include \"(app/|[a-z/]*/ui/)|TestDialogs\\.h|GatedWorker\\.h|E2ESupport\\.h|<QTest>|<QApplication>|<QWidget>|<QPrinter>")

# One GoogleTest executable per area, labelled with the area's name.
function(qelm_test_area area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(QELM_SANITIZE)
    set(_logic)
    foreach(_f ${_src})
      file(READ ${_f} _text)
      if(NOT _text MATCHES "${QELM_FORM_TEST_PATTERN}")
        list(APPEND _logic ${_f})
      endif()
    endforeach()
    set(_src ${_logic})
    set(_deps)
    foreach(_d ${ARG_DEPS})
      if(TARGET ${_d})
        list(APPEND _deps ${_d})
      endif()
    endforeach()
    set(ARG_DEPS ${_deps})
  endif()
  if(NOT _src)
    return()
  endif()
  set(_exe test_${area})
  add_executable(${_exe} ${_src})
  target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} testsupport GTest::gtest Qt6::Test)
  add_test(NAME ${area} COMMAND ${_exe})
  set_tests_properties(${area} PROPERTIES
    LABELS ${area}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QELM_LANG_SOURCE=${PROJECT_SOURCE_DIR}/lang;QELM_TEST_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    TIMEOUT 600)
endfunction()

