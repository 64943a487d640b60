# Fails, naming each file and include, when a source breaks the layering:
# - platform/ includes nothing of app/ (the layers over the libraries know nothing of the service);
# - app/ includes no Beast, Asio, curl or Connector/C header itself, only platform/'s wrappers.
# Run as the ctest test `layering`: cmake -DROOT=<source folder> -P cmake/check_layering.cmake
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_layering.cmake")
endif()

set(include "^[ \t]*#[ \t]*include[ \t]*[<\"]")
set(offences 0)

# Lists the include lines of every C++ file under ROOT/<layer> that name a header matching
# header_regex.
function(check layer header_regex why)
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.hpp ${ROOT}/${layer}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "${include}${header_regex}")
    foreach(line ${lines})
      file(RELATIVE_PATH name ${ROOT} ${file})
      string(STRIP "${line}" line)
      message("${name}: ${line}: ${why}")
      math(EXPR offences "${offences} + 1")
    endforeach()
  endforeach()
  set(offences ${offences} PARENT_SCOPE)
endfunction()

check(platform "app/" "platform/ must not include app/")
check(app "boost/(beast|asio)" "app/ uses Beast and Asio through platform/")
check(app "curl/" "app/ uses curl through platform/httpclient")
check(app "(mysql|mariadb)[/.]" "app/ uses Connector/C through platform/mysql")

if(offences GREATER 0)
  message(FATAL_ERROR "${offences} include(s) break the layering")
endif()
message("layering: platform/ includes no app/; app/ includes no Beast, Asio, curl or Connector/C")
