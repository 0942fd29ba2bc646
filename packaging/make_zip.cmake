# The Windows .zip, the same bytes from the same commit: what `cmake --install --strip` lays out,
# its entries in sorted order, each with the time SOURCE_DATE_EPOCH and no extra fields (Info-ZIP's
# -X), in UTC; then SHA256SUMS beside it.
#   cmake -DBUILD=... -DNAME=... -DOUTPUT=... -DZIP_PROGRAM=... [-DEPOCH=...] -P make_zip.cmake
cmake_minimum_required(VERSION 3.25)
set(staging ${BUILD}/packaging/zip-staging)
file(REMOVE_RECURSE ${staging})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${staging}/${NAME} --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE files RELATIVE ${staging} ${staging}/*)
list(SORT files)
if(EPOCH)
  execute_process(COMMAND touch -d @${EPOCH} ${files} WORKING_DIRECTORY ${staging}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
list(JOIN files "\n" names)
file(WRITE ${staging}.list "${names}\n")
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${directory})
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP_PROGRAM} -X -D -q -9 ${OUTPUT} -@
  INPUT_FILE ${staging}.list WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${staging} ${staging}.list)

set(CPACK_PACKAGE_DIRECTORY ${directory})
set(CPACK_PACKAGE_FILES ${OUTPUT})
include(${CMAKE_CURRENT_LIST_DIR}/sha256sums.cmake)
