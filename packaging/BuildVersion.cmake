# Writes the version header every program prints for --version: the project version
# and, in a git checkout, the commit it was built from ("-dirty" with local changes).
# Run at build time with -DSOURCE_DIR= -DOUTPUT= -DVERSION=; the file is rewritten
# only when its text changes, so a rebuild recompiles nothing when the commit stays.
set(text_version "${VERSION}")
find_program(git_program git)
if(git_program)
  execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit RESULT_VARIABLE git_failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT git_failed AND commit)
    execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} diff --quiet HEAD --
                    RESULT_VARIABLE dirty ERROR_QUIET)
    if(dirty)
      set(commit "${commit}-dirty")
    endif()
    set(text_version "${VERSION} (git ${commit})")
  endif()
endif()

set(content "// Written by packaging/BuildVersion.cmake at build time; do not edit.
#pragma once

#define KIVO_VERSION_TEXT \"${text_version}\"
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
