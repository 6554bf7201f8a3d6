# Which library sources compile the same with and without ZEL_TEST_SEAMS: those that reach, through
# the project's own quoted includes, no file that tests ZEL_TEST_SEAMS and no header of
# testing/seams/ (the test builds' extra include folder). Such a source is compiled once for a
# library and its test build; any other is compiled for each. Used while configuring
# (cmake/ZELTargets.cmake) and by the build's check that the split still holds (ZELSeamCheck.cmake).

# The folders a quoted include is looked up in, besides the including file's own. Header names are
# unique across the project, so the first match is the one the compiler finds.
set(ZEL_SEAM_SCAN_FOLDERS platform platform/objects platform/repository interactive settings switches testing/seams)

# zel_seam_file(direct includes file source_dir generated_dir): direct is TRUE when file itself
# depends on ZEL_TEST_SEAMS (names it, includes a header of testing/seams, or includes a name
# that resolves nowhere, which only the compiler could place); includes lists the project files
# it includes. Remembered for each file across the configuration.
function(zel_seam_file direct includes file source_dir generated_dir)
  get_property(known GLOBAL PROPERTY "ZEL_SEAM_DIRECT:${file}" SET)
  if(NOT known)
    set(result FALSE)
    set(reached)
    get_filename_component(here ${file} DIRECTORY)
    file(STRINGS ${file} lines REGEX "ZEL_TEST_SEAMS|^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "ZEL_TEST_SEAMS")
        set(result TRUE)
        continue()
      endif()
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
      set(found "")
      foreach(folder IN ITEMS ${here} ${generated_dir} ${ZEL_SEAM_SCAN_FOLDERS})
        if(NOT IS_ABSOLUTE ${folder})
          set(folder ${source_dir}/${folder})
        endif()
        if(EXISTS ${folder}/${name})
          set(found ${folder}/${name})
          break()
        endif()
      endforeach()
      if(NOT found OR found MATCHES "/testing/seams/")
        set(result TRUE)
      else()
        list(APPEND reached ${found})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY "ZEL_SEAM_DIRECT:${file}" ${result})
    set_property(GLOBAL PROPERTY "ZEL_SEAM_INCLUDES:${file}" "${reached}")
  endif()
  get_property(result GLOBAL PROPERTY "ZEL_SEAM_DIRECT:${file}")
  get_property(reached GLOBAL PROPERTY "ZEL_SEAM_INCLUDES:${file}")
  set(${direct} ${result} PARENT_SCOPE)
  set(${includes} "${reached}" PARENT_SCOPE)
endfunction()

# zel_seam_dependent(out files source_dir generated_dir): out is TRUE when a file reached from
# source, itself included, depends on ZEL_TEST_SEAMS; files lists every project file reached.
function(zel_seam_dependent out files source source_dir generated_dir)
  set(pending ${source})
  set(seen ${source})
  set(result FALSE)
  while(pending)
    list(POP_FRONT pending file)
    zel_seam_file(direct includes ${file} ${source_dir} ${generated_dir})
    if(direct)
      set(result TRUE)
    endif()
    foreach(included IN LISTS includes)
      if(NOT included IN_LIST seen)
        list(APPEND seen ${included})
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
  set(${files} ${seen} PARENT_SCOPE)
endfunction()

# zel_split_by_seams(shared twice reached source_dir generated_dir sources...): the sources compiled
# once (shared), those compiled for each build (twice), and every project file that the shared
# ones reach (what the build's check watches).
function(zel_split_by_seams shared twice reached source_dir generated_dir)
  set(once)
  set(each)
  set(all)
  foreach(source IN LISTS ARGN)
    zel_seam_dependent(dependent files ${source} ${source_dir} ${generated_dir})
    if(dependent)
      list(APPEND each ${source})
    else()
      list(APPEND once ${source})
      list(APPEND all ${files})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(${shared} ${once} PARENT_SCOPE)
  set(${twice} ${each} PARENT_SCOPE)
  set(${reached} ${all} PARENT_SCOPE)
endfunction()
