# Unity units written by the project itself.
#
# CMake's own UNITY_BUILD writes units that include each source by its absolute
# path, so the text of every unit, and with it every compiler-cache key, names
# the folder the tree was cloned into: a clone in another folder compiles
# everything again. These units include each source by its path relative to the
# unit, which is the same in every clone whose build folder sits at the same
# place in the tree.
#
# marvesto_unity(target batch_size): marks the target's C++ sources for
# compiling batch_size at a time in one unit. The units are written at the end
# of the target's folder, so its CMakeLists.txt can still keep a file out
# (SKIP_UNITY_BUILD_INCLUSION on the file) or the whole target (UNITY_BUILD OFF
# on the target) after the call. As with CMake's units, a file with compile
# options, definitions, flags or include folders of its own stays out too.
function(marvesto_unity target batch_size)
  # UNITY_BUILD is ON only until the units are written: CMake must not batch
  # our units a second time.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
  # A deferred call's arguments are read when it runs: name the target now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _marvesto_write_unity_units [[${target}]])")
endfunction()

function(_marvesto_write_unity_units target)
  get_target_property(wanted ${target} UNITY_BUILD)
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  if(NOT wanted)
    return()
  endif()
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unit_dir ${binary_dir}/${target}_unity)

  set(batched "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cxx|cc)$")
      continue()
    endif()
    set(kept_out FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED
                     COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(kept_out TRUE)
      endif()
    endforeach()
    if(NOT kept_out)
      list(APPEND batched ${source})
    endif()
  endforeach()

  set(units "")
  set(included "")
  set(unit_text "")
  set(in_unit 0)
  list(LENGTH batched count)
  set(position 0)
  foreach(source IN LISTS batched)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    file(RELATIVE_PATH relative ${unit_dir} ${path})
    string(APPEND unit_text "#include \"${relative}\"\n")
    list(APPEND included ${source})
    math(EXPR in_unit "${in_unit} + 1")
    math(EXPR position "${position} + 1")
    if(in_unit EQUAL batch_size OR position EQUAL count)
      list(LENGTH units index)
      set(unit ${unit_dir}/unity_${index}.cxx)
      # Written only when the text changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${unit} CONTENT "${unit_text}" @ONLY)
      list(APPEND units ${unit})
      set(unit_text "")
      set(in_unit 0)
    endif()
  endforeach()
  if(included)
    # The sources stay in the target (for editors and AUTOMOC) but are compiled
    # only through their units.
    set_source_files_properties(${included} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${units})
  endif()
endfunction()
