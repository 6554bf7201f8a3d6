# cmake -DSOURCES=list-file -DSOURCE_DIR=... -DGENERATED_DIR=... -DRECONFIGURE=file -DSTAMP=file -P
# Fails when a source compiled once for a library and its test build now reaches a test seam
# (ZELSeamScan.cmake), and touches RECONFIGURE, which the configuration depends on, so that the next
# build compiles that source for each; else touches STAMP.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ZELSeamScan.cmake)
file(READ ${SOURCES} shared)
zel_split_by_seams(once twice reached ${SOURCE_DIR} ${GENERATED_DIR} ${shared})
if(twice)
  file(TOUCH ${RECONFIGURE})
  string(REPLACE ";" ", " twice "${twice}")
  message(FATAL_ERROR "${twice}: compiled once for a library and its test build, but now reaches "
                      "ZEL_TEST_SEAMS (test_seam_points.h). Build again: the configuration then compiles it for each.")
endif()
file(TOUCH ${STAMP})
