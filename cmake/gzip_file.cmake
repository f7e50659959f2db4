# cmake -DINPUT=<file> -DOUTPUT=<file.gz> -P gzip_file.cmake: compresses as
# Debian wants, at the best level and without the name and time stamp that
# would make two builds of the same file differ.
execute_process(COMMAND gzip -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "gzip of ${INPUT} failed: ${status}")
endif()
