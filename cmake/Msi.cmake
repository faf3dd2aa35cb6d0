# The Windows installer, tarnel-VERSION-win32.msi, made from the files of the
# zip so that both hold the same bytes: wixl builds it from
# packaging/windows/tarnel.wxs, and msibuild adds what wixl 0.101 cannot
# write (packaging/windows/wixl-additions.sql).
#
# CPack runs this after the zip (CPACK_POST_BUILD_SCRIPTS) and puts the
# installer beside it. By hand, from a folder holding the zip's four files:
#   cmake -DFILES=DIR -DVERSION=x.y.z -DOUTPUT=FILE.msi -DWIXL=wixl
#         -DMSIBUILD=msibuild -DSOURCE=packaging/windows -P cmake/Msi.cmake
cmake_minimum_required(VERSION 3.20)

# Windows Installer knows the product by it across every version: never change.
set(upgrade_code 7610BE31-1F13-48F4-AC42-5F2722E81E3D)

if(CPACK_PACKAGE_FILES)
  list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.zip$")
  list(LENGTH CPACK_PACKAGE_FILES count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "Msi.cmake: expected one zip, CPack made: ${CPACK_PACKAGE_FILES}")
  endif()
  # The zip is still in CPack's own folder; both go to the package directory.
  get_filename_component(zip_dir ${CPACK_PACKAGE_FILES} DIRECTORY)
  set(unpacked ${zip_dir}/msi)
  file(REMOVE_RECURSE ${unpacked})
  file(MAKE_DIRECTORY ${unpacked})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${CPACK_PACKAGE_FILES}
                  WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "Msi.cmake: cannot unpack ${CPACK_PACKAGE_FILES}")
  endif()
  set(FILES ${unpacked}/${CPACK_PACKAGE_FILE_NAME})
  set(VERSION ${CPACK_PACKAGE_VERSION})
  set(OUTPUT ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
  set(WIXL ${CPACK_TARNEL_WIXL})
  set(MSIBUILD ${CPACK_TARNEL_MSIBUILD})
  set(SOURCE ${CPACK_TARNEL_MSI_SOURCE})
endif()

foreach(name FILES VERSION OUTPUT WIXL MSIBUILD SOURCE)
  if(NOT ${name})
    message(FATAL_ERROR "Msi.cmake: ${name} is not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "Msi.cmake: the product version must be x.y.z, not ${VERSION}")
endif()

# Apps & features shows the size in KiB where Windows Installer does not
# compute it itself.
set(bytes 0)
foreach(file tarnel.exe check_tarnel.exe README.txt LICENSE.txt)
  if(NOT EXISTS ${FILES}/${file})
    message(FATAL_ERROR "Msi.cmake: ${FILES} has no ${file}")
  endif()
  file(SIZE ${FILES}/${file} size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR SIZE_KIB "(${bytes} + 1023) / 1024")

# Built aside and moved in place when whole: an installer half made by a
# failed step must not lie beside the zip.
set(partial ${OUTPUT}.partial)
file(REMOVE ${partial} ${OUTPUT})
# wixl finds each File's Source in the folder it runs in.
execute_process(
  COMMAND ${WIXL} --arch x86 -D Version=${VERSION} -D UpgradeCode=${upgrade_code}
          -o ${partial} ${SOURCE}/tarnel.wxs
  WORKING_DIRECTORY ${FILES} RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "Msi.cmake: wixl failed (${status})")
endif()

set(UPGRADE_CODE ${upgrade_code})
# One query a line. The queries hold ";" and "[", which a CMake list would
# split or group: the text is cut at its line feeds by hand.
file(READ ${SOURCE}/wixl-additions.sql text)
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  if(end EQUAL -1)
    set(query "${text}")
    set(text "")
  else()
    string(SUBSTRING "${text}" 0 ${end} query)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${text}" ${end} -1 text)
  endif()
  if(query STREQUAL "" OR query MATCHES "^--")
    continue()
  endif()
  string(CONFIGURE "${query}" query @ONLY)
  execute_process(COMMAND ${MSIBUILD} ${partial} -q "${query}" RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "Msi.cmake: msibuild failed (${status}) on: ${query}")
  endif()
endwhile()
file(RENAME ${partial} ${OUTPUT})
message(STATUS "Msi.cmake: ${OUTPUT} generated.")
