# orvi_check_headers(<folder> <library>): every header of src/<folder>/
# compiles on its own. Each gets a generated source that includes only that
# header, compiled into the object library orvi_headers_<folder> with the
# include paths and definitions of <library>, the library the folder's files
# go into. Nothing links the objects; the build fails on a header that
# misses an include or uses a type that it only declares.
function(orvi_check_headers folder library)
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  if(NOT headers)
    return()
  endif()
  set(sources "")
  foreach(header IN LISTS headers)
    string(REGEX REPLACE "\\.h$" ".cpp" name ${header})
    set(source ${CMAKE_BINARY_DIR}/headercheck/${name})
    file(GENERATE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    list(APPEND sources ${source})
  endforeach()
  set(target orvi_headers_${folder})
  add_library(${target} OBJECT ${sources})
  # The usage requirements of the library: its Qt modules' include paths and
  # definitions, without linking anything.
  target_link_libraries(${target} PRIVATE ${library})
  # The forms' generated ui_ headers, which some headers include.
  get_target_property(uic ${library} AUTOUIC)
  if(uic)
    get_target_property(binary_dir ${library} BINARY_DIR)
    target_include_directories(${target} PRIVATE ${binary_dir}/${library}_autogen/include)
    add_dependencies(${target} ${library}_autogen)
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF UNITY_BUILD OFF)
  # Only the compiler's front end matters here: no optimisation, no debug
  # information.
  target_compile_options(${target} PRIVATE -O0 -g0)
endfunction()
