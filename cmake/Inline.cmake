# Writes PROGRAM into TARGET with the helpers of COMMON in place of the line
# that sources them, so that the installed program stands alone.
#   cmake -DPROGRAM=... -DCOMMON=... -DTARGET=... [-DVERSION=...] -P Inline.cmake
file(READ ${PROGRAM} program)
file(READ ${COMMON} common)
get_filename_component(common_name ${COMMON} NAME)
set(line "# shellcheck source=${common_name}\n. \"\${0%/*}/${common_name}\"\n")
string(FIND "${program}" "${line}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROGRAM} does not source ${common_name}")
endif()
string(REPLACE "${line}" "${common}" program "${program}")
# The version a program tells of itself, when it tells one.
if(DEFINED VERSION)
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" program "${program}")
endif()
file(WRITE ${TARGET} "${program}")
file(CHMOD ${TARGET} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
